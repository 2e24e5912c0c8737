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
// Then the steps of the open and the save, seen from outside the editor's code: the open's from
// the page's calls that the bench watches (the file's bytes read, pdf.js's requests to its
// worker and their answers, the page read-out written, the frame that shows the page), with the
// quick look timed alone in the same web view; the save's from the editor's writer in a bundle
// of the bench's own (bench/entries/save-steps.js: the same modules, its parse, write and pauses
// timed), run with the editor's pause and with pdf-lib's own timer, with the longest gap between
// two animation frames during the parse and the write; the transfer to the host and its disk
// work from the real save.
// With --baseline, every run also starts that binary (another build's test build, say the one
// before a change) in turn with this one, and the first table shows its medians and the ratios.
//   node_modules/.bin/node bench/host.mjs [--runs N] [--manual FILE.pdf] [--baseline BINARY]
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { build } from "esbuild";

import { BUNDLE_OPTIONS, pdfLibPausePlugin } from "../tools/build-editor.mjs";
import { ROOT } from "../tests/support/paths.mjs";
import { processTree } from "./processes.mjs";

process.env.MARQUILL_HOST_BIN ??= join(ROOT, "build", "host-test", "qarn-marquill");
const { startHost, startXvfb } = await import("../tests/host/shell/host-process.mjs");

const { values: options } = parseArgs({
  options: {
    runs: { type: "string", default: "5" },
    manual: { type: "string", default: "/usr/share/doc/lilypond/html/Documentation/notation.pdf" },
    baseline: { type: "string" },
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

// The writer as the editor has it, but with its parse and write timed and pdf-lib's pauses
// counted: the writer's import of the load and save settings goes to the timed ones.
const timedPdfIo = {
  name: "timed-pdf-io",
  setup(builder) {
    builder.onResolve({ filter: /^\.\/pdf-io\.js$/ }, ({ importer }) =>
      importer.endsWith(join("editor", "stamped-pdf.js")) ? { path: join(ROOT, "bench/entries/timed-pdf-io.js") } : undefined);
  },
};
const { outputFiles: [steps] } = await build({
  ...BUNDLE_OPTIONS,
  plugins: [pdfLibPausePlugin(join(ROOT, "bench/entries/timed-pause.js")), timedPdfIo],
  entryPoints: [join(ROOT, "bench/entries/save-steps.js")],
  format: "iife",
  outfile: "save-steps.js",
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

// Watches for the next file choice in `inputId` and the status text that ends the open, and
// notes on the way (the first time each happens): the file's bytes read, pdf.js's document
// request to its worker (sent once the worker is up) and the document's first answer, its first
// page request, and the page read-out showing "n / N".
const watchOpen = (inputId) => `
  ${FRAME_WHEN}
  const now = () => performance.timeOrigin + performance.now();
  const marks = {};
  const mark = (name) => (marks[name] ??= now());
  window.benchUnwatch?.();
  const { arrayBuffer } = Blob.prototype;
  Blob.prototype.arrayBuffer = function () {
    return arrayBuffer.call(this).then((buffer) => (mark("read"), buffer));
  };
  // pdf.js's messages to its worker name their action; the document's first message back, with
  // its page count, is what its loading waits for.
  const { postMessage } = Worker.prototype;
  const heard = new WeakSet();
  Worker.prototype.postMessage = function (message, ...rest) {
    if (message?.action === "GetDocRequest" || message?.action === "GetPage") {
      mark(message.action);
      if (!heard.has(this)) {
        heard.add(this);
        this.addEventListener("message", ({ data }) => data?.action === "GetDoc" && mark("document"));
      }
    }
    return postMessage.call(this, message, ...rest);
  };
  const pages = document.getElementById("pages");
  const readOut = new MutationObserver(() => /^\\d+ \\/ \\d+$/.test(pages.textContent) && mark("rendered"));
  readOut.observe(pages, { childList: true, characterData: true, subtree: true });
  window.benchUnwatch = () => {
    Blob.prototype.arrayBuffer = arrayBuffer;
    Worker.prototype.postMessage = postMessage;
    readOut.disconnect();
  };
  const input = document.getElementById(${JSON.stringify(inputId)});
  window.benchOpen = new Promise((resolve) => {
    input.addEventListener("change", () => {
      const chosen = mark("chosen");
      const status = document.getElementById("status");
      frameWhen(() => /^(Loaded|Could not open PDF)/.test(status.textContent)).then((shown) => {
        window.benchUnwatch();
        const at = (name) => marks[name] - chosen;
        resolve({
          ms: shown - chosen,
          status: status.textContent,
          steps: {
            read: at("read"),
            rendererAsked: at("GetDocRequest"),
            rendererLoaded: at("document"),
            pageAsked: at("GetPage"),
            rendered: at("rendered"),
            shown: shown - chosen,
          },
        });
      });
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
  return opened;
}

async function oneRun(display, dir, run, stamps, bin) {
  const started = performance.timeOrigin + performance.now();
  const host = startHost(display, {}, bin);
  try {
    await host.waitFor("load-finished marquill://localhost/index.html");
    const shown = await host.evaluate(`${FRAME_WHEN} return await frameWhen(() => document.getElementById("openDialog").open);`);
    const result = { start: shown - started, memory: { start: peakMemory(host.pid) } };

    await host.evaluate(`
      document.getElementById("until").value = "2027-06-30";
      document.getElementById("approver").value = "Bench approver";
    `);
    await step(result, "open", host, async () => {
      const opened = await openThrough(host, "startupPdf", "startupOpen", options.manual);
      result.openSteps = opened.steps;
      return opened.ms;
    });
    await host.evaluate(`for (let i = 1; i < ${stamps}; i++) document.getElementById("add").click();`);
    const out = join(dir, `saved-${run}-${stamps}-${bin === undefined ? "this" : "baseline"}.pdf`);
    await step(result, "save", host, async () => {
      const saved = await timedSave(host, out);
      result.saveSteps = { writer: saved.writer, transfer: saved.transfer };
      return saved.ms;
    });
    // The same save with the first stamp alone, in a process of its own, gives the cost of the
    // added stamps; it needs nothing further.
    if (stamps === 1) return result;
    await step(result, "bare", host, () => bareLoadAndSave(host, options.manual));
    await step(result, "reopen", host, async () => (await openThrough(host, "pdf", "pdf", out)).ms);
    await chooseIntoPage(host, options.manual);
    result.quickLook = (await host.evaluate("return await window.benchQuickLook(window.benchBytes);")).ms;
    // Both pauses in every process, in turns: which goes first alternates from run to run.
    const kinds = run % 2 ? ["timer", "turn"] : ["turn", "timer"];
    for (const kind of kinds) {
      result[kind] = await host.evaluate(`return await window.benchSaveSteps(window.benchBytes, ${JSON.stringify(stepRecords(stamps))}, "${kind}");`);
    }
    return result;
  } finally {
    await host.stop();
  }
}

// Stamps for the writer's steps: as many as the real save's, on the first page, each of its own.
const stepRecords = (count) => Array.from({ length: count }, (_, i) => ({
  version: 1, page: 1, x: 35 + 10 * i, y: 50 + 20 * i, w: 460,
  values: { until: "2027-06-30", approver: "Bench approver", authorized: "2026-01-15" },
}));

// Reads `path` into the page as window.benchBytes, through a file input of the bench's own, with
// the bench's bundle of the writer beside it.
async function chooseIntoPage(host, path) {
  await host.evaluate(`
    if (!window.benchSaveSteps) {
      ${steps.text}
    }
    const input = document.createElement("input");
    input.type = "file";
    document.body.append(input);
    window.benchChosen = new Promise((resolve) => input.addEventListener("change", async () => {
      window.benchBytes = new Uint8Array(await input.files[0].arrayBuffer());
      input.remove();
      resolve(window.benchBytes.length);
    }, { once: true }));
    input.click();
  `);
  host.send(`choose ${path}`);
  await host.evaluate("return await window.benchChosen;");
}

// From the click of "Save PDF" to the status of a written file, less the time in which the
// save dialog stood open (the test control answers it as soon as the host reports it): the
// writer's part (to the dialog) and the transfer to the host with its disk work (after it).
async function timedSave(host, path) {
  await host.evaluate(`
    ${FRAME_WHEN}
    const status = document.getElementById("status");
    window.benchSave = new Promise((resolve) => {
      document.getElementById("save").addEventListener("click", () => {
        const clicked = performance.timeOrigin + performance.now();
        frameWhen(() => /^(Save requested|Stamping failed|Save canceled)/.test(status.textContent))
          .then((done) => resolve({ ms: done - clicked, clicked, done, status: status.textContent }));
      }, { capture: true, once: true });
    });
  `);
  const from = host.lines.length;
  await host.evaluate(`document.getElementById("save").click();`);
  await host.waitFor((line) => line.startsWith("save-dialog "), from);
  const shown = performance.timeOrigin + performance.now();
  host.send(`choose-save ${path}`);
  const answered = performance.timeOrigin + performance.now();
  const saved = await host.evaluate("return await window.benchSave;");
  if (!saved.status.startsWith("Save requested")) throw new Error(`save: ${saved.status}`);
  return { ms: saved.ms - (answered - shown), writer: shown - saved.clicked, transfer: saved.done - answered };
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
  // Runs of this build and of the baseline in turns, which going first alternating.
  const runs = [];
  const baselineRuns = [];
  const oneOfEach = async (run, bin) => {
    const one = await oneRun(xvfb.display, dir, run, 1, bin);
    return { ...(await oneRun(xvfb.display, dir, run, STAMPS, bin)), save1: one.save, memory1: one.memory.save };
  };
  for (let run = 0; run < RUNS; run++) {
    if (options.baseline && run % 2) baselineRuns.push(await oneOfEach(run, options.baseline));
    runs.push(await oneOfEach(run, undefined));
    if (options.baseline && !(run % 2)) baselineRuns.push(await oneOfEach(run, options.baseline));
  }
  const of = (key, list = runs) => median(list.map((r) => r[key]));
  const peak = (key) => mb(median(runs.map((r) => r.memory[key])));
  const bareMs = of("bare");
  const perStamp = (values, list = runs) => median(list.map((r) => (values(r) / (STAMPS - 1))));
  // With a baseline: its median and this build's as a ratio of it.
  const against = (value, baseline) => (options.baseline ? ` | ${ms(baseline)} | ${(value / baseline).toFixed(2)}` : "");
  const row = (label, key, extra = "", goal = "", memory = peak(key)) =>
    `| ${label} | ${ms(of(key))}${extra} | ${goal} | ${memory}${against(of(key), of(key, baselineRuns))} |`;
  console.log(`${options.manual}, medians of ${RUNS} runs${options.baseline ? `, beside ${options.baseline} in turns` : ""}`);
  console.log(`| step | time | goal | peak MB (host + web processes)${options.baseline ? " | baseline | ratio" : ""} |`);
  console.log(`|---|---|---|---|${options.baseline ? "---|---|" : ""}`);
  console.log(row("start to start-up dialog", "start", "", "< 1000 ms"));
  console.log(row("open to first page", "open", "", "< 500 ms"));
  console.log(row("save, 1 stamp", "save1", "", "", mb(median(runs.map((r) => r.memory1)))));
  console.log(row(`save, ${STAMPS} stamps`, "save", ` (${(of("save") / bareMs).toFixed(2)} x bare)`, "< 1.5 x bare"));
  console.log(row("bare pdf-lib load and save", "bare"));
  console.log(row(`reopen to first page, ${STAMPS} stamps lifted`, "reopen", ` (${(of("reopen") / bareMs).toFixed(2)} x bare)`, "< 1.2 x bare"));
  const addedStamp = (list) => perStamp((r) => r.save - r.save1, list);
  console.log(`each added stamp: ${ms(addedStamp(runs))}, ` +
    `${(perStamp((r) => r.memory.save - r.memory1) / (1 << 20)).toFixed(1)} MB of peak` +
    (options.baseline ? `; baseline ${ms(addedStamp(baselineRuns))}` : ""));

  // The open's steps: each a median of the runs' time from one mark to the next.
  const openStep = (from, to, list = runs) => median(list.map((r) => r.openSteps[to] - (from ? r.openSteps[from] : 0)));
  const openRow = (label, from, to) => `| ${label} | ${ms(openStep(from, to))}${options.baseline ? ` | ${ms(openStep(from, to, baselineRuns))}` : ""} |`;
  console.log("");
  console.log(`| open, step | time${options.baseline ? " | baseline" : ""} |`);
  console.log(`|---|---|${options.baseline ? "---|" : ""}`);
  console.log(openRow("the file's bytes read", null, "read"));
  console.log(`| quick look at the bytes (timed alone) | ${ms(of("quickLook"))}${options.baseline ? ` | ${ms(of("quickLook", baselineRuns))}` : ""} |`);
  console.log(openRow("bytes read to pdf.js asked for the document (its worker up)", "read", "rendererAsked"));
  console.log(openRow("pdf.js document load (asked to its first answer)", "rendererAsked", "rendererLoaded"));
  console.log(openRow("document loaded to its first page asked", "rendererLoaded", "pageAsked"));
  console.log(openRow("first render (page asked to \"1 / N\" shown in the read-out)", "pageAsked", "rendered"));
  console.log(openRow("rendered to the first frame that shows it", "rendered", "shown"));
  console.log(openRow("whole open", null, "shown"));

  // The save's steps: the writer's in the bench's bundle, with the editor's pause and with
  // pdf-lib's own timer; the transfer and disk work from the real save.
  const writer = (kind, pick) => median(runs.map((r) => pick(r[kind])));
  const stepRow = (label, pick, unit = ms) => `| ${label} | ${unit(writer("turn", pick))} | ${unit(writer("timer", pick))} |`;
  const count = (value) => String(Math.round(value));
  console.log("");
  console.log(`| save of ${STAMPS} stamps, step | one turn (shipped) | pdf-lib's timer |`);
  console.log("|---|---|---|");
  console.log(stepRow("parse", (w) => w.parse.ms));
  console.log(stepRow("of which waiting in pauses", (w) => w.parse.waited));
  console.log(stepRow("pauses", (w) => w.parse.pauses, count));
  console.log(stepRow("longest gap between frames", (w) => w.parse.frameGap));
  console.log(stepRow("stamps: draw, samples, compression in workers", (w) => w.stamps));
  console.log(stepRow("write", (w) => w.write.ms));
  console.log(stepRow("of which waiting in pauses", (w) => w.write.waited));
  console.log(stepRow("pauses", (w) => w.write.pauses, count));
  console.log(stepRow("longest gap between frames", (w) => w.write.frameGap));
  console.log(stepRow("writer in all", (w) => w.total));
  console.log(`| real save: click to the save dialog | ${ms(median(runs.map((r) => r.saveSteps.writer)))} | |`);
  console.log(`| real save: bytes to the host, write, flush, rename, status shown | ${ms(median(runs.map((r) => r.saveSteps.transfer)))} | |`);
} finally {
  rmSync(dir, { recursive: true, force: true });
  await xvfb.stop();
}
