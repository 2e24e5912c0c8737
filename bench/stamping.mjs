// Benchmark of the stamped-PDF writer in headless chromium, side by side with the PNG path
// (canvas PNG encoding, pdf-lib decoding and deflating in JavaScript) as the baseline.
// Prints the median time of several saves, the peak memory that a save adds to the page's
// renderer process (peak resident size during the save less the size just before it) and the
// memory that it holds (the same, garbage collected throughout).
//   node_modules/.bin/node bench/stamping.mjs [--runs N] [--large FILE.pdf]
import { existsSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { bundleEntry, startSession } from "../tests/support/browser.mjs";
import { DIST } from "../tests/support/paths.mjs";
import { makePdf } from "../tests/support/pdf-tools.mjs";

const { values: options } = parseArgs({
  options: {
    runs: { type: "string", default: "5" },
    large: { type: "string", default: "/usr/share/doc/lilypond/html/Documentation/notation.pdf" },
  },
});
const RUNS = Number(options.runs);

if (!existsSync(join(DIST, "assets", "stamp.png"))) {
  const { buildEditor } = await import("../tools/build-editor.mjs");
  await buildEditor();
}

const small = await makePdf();
const large = readFileSync(options.large);
const session = await startSession({
  extraRoutes: {
    "/bench/small.pdf": () => ({ body: small, type: "application/pdf" }),
    "/bench/large.pdf": () => ({ body: large, type: "application/pdf" }),
  },
});
await bundleEntry("bench/entries/stamping.js", "stamping-bench");

const values = (i) => ({ until: "2026-06-30", approver: `Staff member ${i + 1}`, authorized: "2025-12-17" });
const onePage = (count) => Array.from({ length: count }, (_, i) =>
  ({ version: 1, page: 1, x: 20 + (i % 5) * 30, y: 20 + Math.floor(i / 5) * 40, w: 300, values: values(i) }));
const spread = (count, pages) => Array.from({ length: count }, (_, i) =>
  ({ version: 1, page: 1 + Math.floor((i * pages) / count), x: 35, y: 50, w: 460, values: values(i) }));

// Resident sizes of a process, in bytes: now and the peak since the last reset.
function memory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const kb = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, "m").exec(status)[1]) * 1024;
  return { now: kb("VmRSS"), peak: kb("VmHWM") };
}

function rendererPids() {
  const pids = new Set();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (readFileSync(`/proc/${name}/cmdline`, "utf8").includes("--type=renderer")) pids.add(Number(name));
    } catch {}
  }
  return pids;
}

function aliveMemory(pid) {
  try {
    return memory(pid);
  } catch {
    return null; // the process ended meanwhile (a spare renderer)
  }
}

// One save in a fresh browser context, so in a renderer process of its own: the page's renderer
// is among the renderer processes that appeared with it, the one whose memory grew the most.
// Resolves to the save's time and the resident memory it added at its peak. With `live`, the
// page's heap is collected over and over during the save (which slows it: not timed), and
// `added` is the peak of what stays after collection: the memory the save holds rather than
// garbage waiting for a collection.
async function measure(url, records, writer, { live = false } = {}) {
  const known = rendererPids();
  const page = await session.newPage("/test/stamping-bench.html");
  await page.waitForFunction(() => window.benchReady);
  const cdp = live ? await page.context().newCDPSession(page) : null;
  const before = new Map();
  const livePeak = new Map();
  await page.exposeFunction("benchMark", () => {
    for (const pid of rendererPids()) {
      if (known.has(pid)) continue;
      try {
        writeFileSync(`/proc/${pid}/clear_refs`, "5"); // resets the peak resident size
        before.set(pid, memory(pid).now);
      } catch {}
    }
  });
  let saving = true;
  const sampling = (async () => {
    while (live && saving) {
      await cdp.send("HeapProfiler.collectGarbage");
      for (const [pid] of before) livePeak.set(pid, Math.max(livePeak.get(pid) ?? 0, aliveMemory(pid)?.now ?? 0));
    }
  })();
  const { ms } = await page.evaluate(([u, r, w]) => window.benchSave(u, r, w), [url, records, writer]);
  saving = false;
  await sampling;
  const peaks = live ? livePeak : new Map([...before].map(([pid]) => [pid, aliveMemory(pid)?.peak ?? 0]));
  const added = Math.max(...[...before].map(([pid, now]) => (peaks.get(pid) ?? now) - now));
  if (page.errors.length) throw new Error(page.errors.join("\n"));
  await page.context().close();
  return { ms, added };
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const mb = (bytes) => (bytes / 1e6).toFixed(1);

const cases = [
  ["1-page file, 1 stamp", "/bench/small.pdf", onePage(1)],
  ["1-page file, 10 stamps", "/bench/small.pdf", onePage(10)],
  ["1-page file, 50 stamps", "/bench/small.pdf", onePage(50)],
  [`${options.large.split("/").pop()} (${mb(large.length)} MB), 10 stamps`, "/bench/large.pdf", spread(10, 100)],
];
const WRITERS = ["writer", "png"];
const results = [];
console.log(`headless chromium, ${RUNS} timed runs a case; png = the PNG path (baseline)`);
console.log("time: median ms of a save; peak: median MB that a save added to the renderer's peak resident size;");
console.log("held: MB that a save holds at its peak (resident size after garbage collection, one run)");
const columns = ["ms", "peak MB", "held MB"].flatMap((c) => WRITERS.map((w) => `${w} ${c}`));
console.log(["case".padEnd(44), ...columns].join("  "));
for (const [name, url, records] of cases) {
  const row = {};
  for (const writer of WRITERS) {
    const runs = [];
    for (let i = 0; i < RUNS; i++) runs.push(await measure(url, records, writer));
    const held = await measure(url, records, writer, { live: true });
    row[writer] = { ms: median(runs.map((r) => r.ms)), peak: median(runs.map((r) => r.added)), held: held.added };
  }
  results.push(row);
  const cells = [
    ...WRITERS.map((w) => row[w].ms.toFixed(0)),
    ...WRITERS.map((w) => mb(row[w].peak)),
    ...WRITERS.map((w) => mb(row[w].held)),
  ];
  console.log([name.padEnd(44), ...cells.map((c, i) => c.padStart(columns[i].length))].join("  "));
}
const [one, , fifty] = results;
const perStamp = (writer, key) => (fifty[writer][key] - one[writer][key]) / 49;
console.log(`each added stamp (1 to 50 stamps): writer ${perStamp("writer", "ms").toFixed(1)} ms, ` +
  `png path ${perStamp("png", "ms").toFixed(1)} ms, ratio ${(perStamp("writer", "ms") / perStamp("png", "ms")).toFixed(2)} ` +
  `(goal: at most 0.25); held memory writer ${mb(perStamp("writer", "held"))} MB, png path ${mb(perStamp("png", "held"))} MB`);
await session.close();
