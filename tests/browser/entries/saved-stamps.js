// Runs the saved-stamps reader, the load and save settings and (for round trips) the stamped-PDF
// writer in the page, as the editor's bundle carries them. Bytes cross to the test as base64.
import { GlobalWorkerOptions, getDocument } from "pdfjs-dist";
import { loadPdf, savePdf } from "../../../editor/pdf-io.js";
import { readSavedStamps } from "../../../editor/saved-stamps.js";
import { startStampArtwork } from "../../../editor/stamp-artwork.js";
import { writeStampedPdf } from "../../../editor/stamped-pdf.js";

GlobalWorkerOptions.workerSrc = "/pdf.worker.min.mjs";
const artwork = startStampArtwork("/assets/stamp.png");

const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
function toBase64(bytes) {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

async function read(base64) {
  const bytes = fromBase64(base64);
  const { data, records } = await readSavedStamps(bytes);
  return { records, untouched: data === bytes, data: toBase64(data), input: toBase64(bytes) };
}

async function rewrite(base64) {
  return toBase64(await savePdf(await loadPdf(fromBase64(base64))));
}

// The writer's output for `records` on the base bytes, as a save writes it.
async function write(base64, records) {
  await artwork;
  const base = fromBase64(base64);
  const task = getDocument({ data: base.slice() });
  try {
    return toBase64(await writeStampedPdf(base, await task.promise, records));
  } finally {
    await task.destroy();
  }
}

window.savedStamps = { read, rewrite, write };
window.savedStampsReady = artwork.then(() => true);
