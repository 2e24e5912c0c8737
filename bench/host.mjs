// The whole program's own timings, in the real host (its test build, whose control reports and
// evaluates in the page) on a private X server. Each run starts a fresh process and measures:
//   start    process start to the start-up dialog shown (the first frame with it open);
//   open     the largest LilyPond manual chosen to its first page shown;
//   save     a save with 10 stamps on that manual, without the time the save dialog stands
//            open, side by side with `bare`: pdf-lib's load and save of the same file with the
//            editor's settings, in the same web view;
//   reopen   that saved file chosen (its 10 stamps lifted) to its first page shown.
// Prints the medians of N runs, and the peak resident memory of the host and its web
// processes together (the sum of their VmHWM) during each step; a save of the first stamp alone,
// after the same start and open in a process of its own, gives the cost of each added stamp.
//   node_modules/.bin/node bench/host.mjs [--runs N] [--manual FILE.pdf]
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { build } from "esbuild";

import { BUNDLE_OPTIONS } from "../tools/build-editor.mjs";
import { ROOT } from "../tests/support/paths.mjs";
import { processTree } from "./processes.mjs";

process.env.MARQUILL_HOST_BIN ??= join(ROOT, "build", "host-test", "qarn-marquill");
const { startHost, startXvfb } = await import("../tests/host/shell/host-process.mjs");

const { values: options } = parseArgs({
  options: {
    runs: { type: "string", default: "5" },
    manual: { type: "string", default: "/usr/share/doc/lilypond/html/Documentation/notation.pdf" },
  },
});
const RUNS = Number(options.runs);
const STAMPS = 10;

const { outputFiles: [bare] } = await build({
  ...BUNDLE_OPTIONS,
  entryPoints: [join(ROOT, "bench/entries/bare-save.js")],
  format: "iife",
  outfile: "bare-save.js",
  write: false,
});

// The sum of the processes' peak resident sizes since the last resetPeaks (or their start).
function peakMemory(root) {
  let total = 0;
  for (const pid of processTree(root)) {
    try {
      total += Number(/^VmHWM:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]) * 1024;
    } catch {}
  }
  return total;
}

// Starts each process's peak afresh from its present size (Linux: clear_refs 5).
function resetPeaks(root) {
  for (const pid of processTree(root)) {
    try {
      writeFileSync(`/proc/${pid}/clear_refs`, "5");
    } catch {}
  }
}

// Runs one step: its time, and the peak of the whole process tree while it ran.
async function step(result, name, host, run) {
  resetPeaks(host.pid);
  result[name] = await run();
  result.memory[name] = peakMemory(host.pid);
}

// Resolves, in the page, the wall-clock time of the first frame at which `condition` holds.
const FRAME_WHEN = `const frameWhen = (condition) => new Promise((resolve) => {
  const check = () => (condition() ? requestAnimationFrame(() => resolve(performance.timeOrigin + performance.now())) : requestAnimationFrame(check));
  check();
});`;

// Watches for the next file choice in `inputId` and the status text that ends the open.
const watchOpen = (inputId) => `
  ${FRAME_WHEN}
  const input = document.getElementById(${JSON.stringify(inputId)});
  window.benchOpen = new Promise((resolve) => {
    input.addEventListener("change", () => {
      const chosen = performance.timeOrigin + performance.now();
      const status = document.getElementById("status");
      frameWhen(() => /^(Loaded|Could not open PDF)/.test(status.textContent))
        .then((shown) => resolve({ ms: shown - chosen, status: status.textContent }));
    }, { capture: true, once: true });
  });
`;

async function openThrough(host, inputId, clickId, path) {
  await host.evaluate(watchOpen(inputId));
  const from = host.lines.length;
  await host.evaluate(`document.getElementById(${JSON.stringify(clickId)}).click();`);
  await host.waitFor("file-chooser multiple=0", from);
  host.send(`choose ${path}`);
  const opened = await host.evaluate("return await window.benchOpen;");
  if (!opened.status.startsWith("Loaded")) throw new Error(`${path}: ${opened.status}`);
  return opened.ms;
}

async function oneRun(display, dir, run, stamps) {
  const started = performance.timeOrigin + performance.now();
  const host = startHost(display);
  try {
    await host.waitFor("load-finished marquill://localhost/index.html");
    const shown = await host.evaluate(`${FRAME_WHEN} return await frameWhen(() => document.getElementById("openDialog").open);`);
    const result = { start: shown - started, memory: { start: peakMemory(host.pid) } };

    await host.evaluate(`
      document.getElementById("until").value = "2027-06-30";
      document.getElementById("approver").value = "Bench approver";
    `);
    await step(result, "open", host, () => openThrough(host, "startupPdf", "startupOpen", options.manual));
    await host.evaluate(`for (let i = 1; i < ${stamps}; i++) document.getElementById("add").click();`);
    const out = join(dir, `saved-${run}-${stamps}.pdf`);
    await step(result, "save", host, () => timedSave(host, out));
    // The same save with the first stamp alone, in a process of its own, gives the cost of the
    // added stamps; it needs nothing further.
    if (stamps === 1) return result;
    await step(result, "bare", host, () => bareLoadAndSave(host, options.manual));
    await step(result, "reopen", host, () => openThrough(host, "pdf", "pdf", out));
    return result;
  } finally {
    await host.stop();
  }
}

// From the click of "Save PDF" to the status of a written file, less the time in which the
// save dialog stood open (the test control answers it as soon as the host reports it).
async function timedSave(host, path) {
  await host.evaluate(`
    ${FRAME_WHEN}
    const status = document.getElementById("status");
    window.benchSave = new Promise((resolve) => {
      document.getElementById("save").addEventListener("click", () => {
        const clicked = performance.timeOrigin + performance.now();
        frameWhen(() => /^(Save requested|Stamping failed|Save canceled)/.test(status.textContent))
          .then((done) => resolve({ ms: done - clicked, status: status.textContent }));
      }, { capture: true, once: true });
    });
  `);
  const from = host.lines.length;
  await host.evaluate(`document.getElementById("save").click();`);
  await host.waitFor((line) => line.startsWith("save-dialog "), from);
  const shown = performance.now();
  host.send(`choose-save ${path}`);
  const answered = performance.now();
  const saved = await host.evaluate("return await window.benchSave;");
  if (!saved.status.startsWith("Save requested")) throw new Error(`save: ${saved.status}`);
  return saved.ms - (answered - shown);
}

async function bareLoadAndSave(host, path) {
  await host.evaluate(`
    ${bare.text}
    const input = document.createElement("input");
    input.type = "file";
    document.body.append(input);
    window.benchBare = new Promise((resolve) => input.addEventListener("change", async () => {
      const bytes = new Uint8Array(await input.files[0].arrayBuffer());
      input.remove();
      resolve(await window.bareLoadAndSave(bytes));
    }, { once: true }));
    input.click();
  `);
  host.send(`choose ${path}`);
  return (await host.evaluate("return await window.benchBare;")).ms;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const ms = (value) => `${Math.round(value)} ms`;
const mb = (bytes) => (bytes / (1 << 20)).toFixed(0);

const xvfb = await startXvfb();
const dir = mkdtempSync(join(tmpdir(), "marquill-bench-"));
try {
  const runs = [];
  for (let run = 0; run < RUNS; run++) {
    const one = await oneRun(xvfb.display, dir, run, 1);
    runs.push({ ...(await oneRun(xvfb.display, dir, run, STAMPS)), save1: one.save, memory1: one.memory.save });
  }
  const of = (key) => median(runs.map((r) => r[key]));
  const peak = (key) => mb(median(runs.map((r) => r.memory[key])));
  const bareMs = of("bare");
  const perStamp = (values) => median(runs.map((r) => (values(r) / (STAMPS - 1))));
  console.log(`${options.manual}, medians of ${RUNS} runs`);
  console.log("| step | time | goal | peak MB (host + web processes) |");
  console.log("|---|---|---|---|");
  console.log(`| start to start-up dialog | ${ms(of("start"))} | < 1000 ms | ${peak("start")} |`);
  console.log(`| open to first page | ${ms(of("open"))} | < 500 ms | ${peak("open")} |`);
  console.log(`| save, 1 stamp | ${ms(of("save1"))} | | ${mb(median(runs.map((r) => r.memory1)))} |`);
  console.log(`| save, ${STAMPS} stamps | ${ms(of("save"))} (${(of("save") / bareMs).toFixed(2)} x bare) | < 1.5 x bare | ${peak("save")} |`);
  console.log(`| bare pdf-lib load and save | ${ms(bareMs)} | | ${peak("bare")} |`);
  console.log(`| reopen to first page, ${STAMPS} stamps lifted | ${ms(of("reopen"))} (${(of("reopen") / bareMs).toFixed(2)} x bare) | < 1.2 x bare | ${peak("reopen")} |`);
  console.log(`each added stamp: ${ms(perStamp((r) => r.save - r.save1))}, ` +
    `${(perStamp((r) => r.memory.save - r.memory1) / (1 << 20)).toFixed(1)} MB of peak`);
} finally {
  rmSync(dir, { recursive: true, force: true });
  await xvfb.stop();
}
