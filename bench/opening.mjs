// Opening cost of a document that carries no stamp: reading saved stamps with the quick look
// at the raw bytes, the same read by a full pdf-lib parse, and pdf.js opening the same bytes.
//
//   node_modules/.bin/node bench/opening.mjs [--runs N] [file.pdf ...]
//
// Without files it measures three of Debian's LilyPond manuals, and the largest once more as
// qpdf rewrites it with object streams (which the quick look decompresses). Each way runs in a
// process of its own (so that its peak memory is its own): the median and the fastest of N runs,
// and the process's peak resident memory, also counted above the memory it held once the file
// was read.
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { fileURLToPath } from "node:url";

const WAYS = {
  "quick look": async () => {
    const { readSavedStamps } = await import("../editor/saved-stamps.js");
    return (bytes) => readSavedStamps(bytes);
  },
  "full parse": async () => {
    const { liftSavedStamps } = await import("../editor/saved-stamps.js");
    return (bytes) => liftSavedStamps(bytes);
  },
  "pdf.js open": async () => {
    const pdfjs = await import("pdfjs-dist/legacy/build/pdf.mjs");
    return async (bytes) => {
      const task = pdfjs.getDocument({ data: bytes.slice(), verbosity: 0 });
      const document = await task.promise;
      const pages = document.numPages;
      await task.destroy();
      return { pages };
    };
  },
};

const DEFAULT_DOCUMENTS = ["notation.pdf", "snippets.pdf", "learning.pdf"]
  .map((name) => `/usr/share/doc/lilypond/html/Documentation/${name}`);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

async function child(way, path, runs) {
  const open = await WAYS[way]();
  const bytes = new Uint8Array(readFileSync(path));
  const baseline = process.memoryUsage().rss;
  const times = [];
  let result;
  for (let run = 0; run < runs; run += 1) {
    const start = performance.now();
    result = await open(bytes);
    times.push(performance.now() - start);
  }
  const untouched = result.data === undefined ? undefined : result.data === bytes && result.records.length === 0;
  const peak = process.resourceUsage().maxRSS * 1024;
  process.stdout.write(JSON.stringify({ times, baseline, peak, untouched }));
}

function measure(way, path, runs) {
  const script = fileURLToPath(import.meta.url);
  const answer = spawnSync(process.execPath, [script, "--child", way, path, String(runs)], {
    encoding: "utf8",
    maxBuffer: 1 << 24,
  });
  if (answer.status !== 0) throw new Error(`${way} on ${path} failed:\n${answer.stderr}`);
  return JSON.parse(answer.stdout);
}

const mb = (bytes) => (bytes / (1 << 20)).toFixed(1);
const ms = (value) => value.toFixed(1);

function main(args) {
  let runs = 7;
  const paths = [];
  for (let i = 0; i < args.length; i += 1) {
    if (args[i] === "--runs") runs = Number(args[++i]);
    else paths.push(args[i]);
  }
  const documents = paths.length ? paths : DEFAULT_DOCUMENTS.filter(existsSync);
  if (documents.length === 0) throw new Error("no document given, and Debian's lilypond-doc-pdf is not installed");
  const scratch = mkdtempSync(join(tmpdir(), "marquill-bench-"));
  process.on("exit", () => rmSync(scratch, { recursive: true, force: true }));
  if (!paths.length) {
    const packed = join(scratch, basename(documents[0]).replace(/\.pdf$/, "-object-streams.pdf"));
    if (spawnSync("qpdf", ["--object-streams=generate", documents[0], packed]).status === 0) documents.push(packed);
  }

  console.log(`median and fastest of ${runs} runs; peak resident memory of the process, and above what it held once the file was read`);
  const header = ["document", "MB", "way", "median ms", "fastest ms", "peak MB", "above MB", "vs full parse"];
  const rows = [header];
  for (const path of documents) {
    const results = Object.fromEntries(Object.keys(WAYS).map((way) => [way, measure(way, path, runs)]));
    const full = median(results["full parse"].times);
    for (const [way, { times, baseline, peak, untouched }] of Object.entries(results)) {
      const note = untouched === false ? " (a stamp was found: not a stamp-less document)" : "";
      rows.push([basename(path), mb(statSync(path).size), way, ms(median(times)), ms(Math.min(...times)),
        mb(peak), mb(peak - baseline), `${(median(times) / full).toFixed(3)}${note}`]);
    }
  }
  const widths = header.map((_, column) => Math.max(...rows.map((row) => row[column].length)));
  for (const row of rows) console.log(row.map((cell, column) => cell.padEnd(widths[column])).join("  "));
}

if (process.argv[2] === "--child") {
  const [, , , way, path, runs] = process.argv;
  await child(way, path, Number(runs));
} else {
  main(process.argv.slice(2));
}
