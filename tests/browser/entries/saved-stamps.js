// Runs the saved-stamps reader, the load and save settings and (for round trips) the stamped-PDF
// writer in the page, as the editor's bundle carries them. Bytes cross to the test as arrays of
// numbers.
import { GlobalWorkerOptions, getDocument } from "pdfjs-dist";
import { nextTurn } from "../../../editor/event-loop-turn.js";
import { loadPdf, savePdf } from "../../../editor/pdf-io.js";
import { readSavedStamps } from "../../../editor/saved-stamps.js";
import { startStampArtwork } from "../../../editor/stamp-artwork.js";
import { writeStampedPdf } from "../../../editor/stamped-pdf.js";

GlobalWorkerOptions.workerSrc = "/pdf.worker.min.mjs";
const artwork = startStampArtwork("/assets/stamp.png");


async function read(numbers) {
  const bytes = Uint8Array.from(numbers);
  const { data, records } = await readSavedStamps(bytes);
  return { records, untouched: data === bytes, data: Array.from(data), input: Array.from(bytes) };
}

async function rewrite(numbers) {
  return Array.from(await savePdf(await loadPdf(Uint8Array.from(numbers))));
}

// The writer's output for `records` on the base bytes, as a save writes it.
async function write(numbers, records) {
  await artwork;
  const base = Uint8Array.from(numbers);
  const task = getDocument({ data: base.slice() });
  try {
    return Array.from(await writeStampedPdf(base, await task.promise, records));
  } finally {
    await task.destroy();
  }
}

// How pdf-lib paused while it parsed `numbers` and while it wrote them again: timers set and
// messages posted to the window during each, and whether a task queued just before each began
// ran before it ended (a copy of the counts taken at its end).
async function pauses(numbers) {
  const bytes = Uint8Array.from(numbers);
  const { setTimeout, postMessage } = window;
  const probe = new MessageChannel();
  const watch = async (run) => {
    const seen = { timers: 0, messages: 0, otherTaskRan: false };
    probe.port1.onmessage = () => (seen.otherTaskRan = true);
    probe.port2.postMessage(null);
    window.setTimeout = (...args) => (seen.timers++, setTimeout(...args));
    window.postMessage = (...args) => (seen.messages++, postMessage(...args));
    try {
      return [await run(), { ...seen }];
    } finally {
      window.setTimeout = setTimeout;
      window.postMessage = postMessage;
    }
  };
  const [pdf, parse] = await watch(() => loadPdf(bytes));
  const [, write] = await watch(() => savePdf(pdf));
  return { parse, write };
}

window.savedStamps = { read, rewrite, write, pauses, nextTurn };
window.savedStampsReady = artwork.then(() => true);
