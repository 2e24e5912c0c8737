// The editor's stamped-PDF writer step by step, in the host's own web view: its parse, the
// stamps and its write, each with the pauses pdf-lib made in it and the longest gap between two
// animation frames meanwhile, with the editor's pause or pdf-lib's own timer. Also the quick look
// at an opened file's bytes, alone.
import { GlobalWorkerOptions, getDocument } from "pdfjs-dist";
import { startStampArtwork } from "../../editor/stamp-artwork.js";
import { mayCarryStampTag } from "../../editor/stamp-scan.js";
import { writeStampedPdf } from "../../editor/stamped-pdf.js";
import { pauses } from "./timed-pause.js";
import { phases } from "./timed-pdf-io.js";

GlobalWorkerOptions.workerSrc = new URL("pdf.worker.min.mjs", document.baseURI).href;
const artwork = startStampArtwork(new URL("assets/stamp.png", document.baseURI).href);

// The longest time between two frames of `frames` that lies, in part at least, within [start, end].
function longestFrameGap(frames, start, end) {
  let longest = 0;
  for (let i = 1; i < frames.length; i++) {
    if (frames[i] > start && frames[i - 1] < end) longest = Math.max(longest, frames[i] - frames[i - 1]);
  }
  return longest;
}

window.benchSaveSteps = async (bytes, records, kind) => {
  await artwork;
  const task = getDocument({ data: bytes.slice() });
  try {
    const rendererDocument = await task.promise;
    pauses.kind = kind;
    phases.length = 0;
    const frames = [];
    let watching = true;
    const frame = (time) => {
      frames.push(time);
      if (watching) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    const start = performance.now();
    const written = await writeStampedPdf(bytes, rendererDocument, records);
    const end = performance.now();
    // One frame more, so that the gap across the end is seen.
    await new Promise((resolve) => requestAnimationFrame(resolve));
    watching = false;
    const [parse, write] = phases;
    const step = ({ start: from, end: to, pauses: count, waited }) => ({
      ms: to - from, pauses: count, waited, frameGap: longestFrameGap(frames, from, to),
    });
    return {
      total: end - start,
      parse: step(parse),
      stamps: write.start - parse.end,
      write: step(write),
      size: written.length,
    };
  } finally {
    await task.destroy();
  }
};

window.benchQuickLook = async (bytes) => {
  const start = performance.now();
  const mayCarry = await mayCarryStampTag(bytes);
  return { ms: performance.now() - start, mayCarry };
};
