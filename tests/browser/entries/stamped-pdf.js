// Drives the stamped-PDF writer in the page with the real artwork, canvas and pdf.js document.
// Bytes cross to the test as base64 text.
import { GlobalWorkerOptions, getDocument } from "pdfjs-dist";
import { readSavedStamps } from "../../../editor/saved-stamps.js";
import { writeStampedPdf } from "../../../editor/stamped-pdf.js";
import { renderStamp, startStampArtwork } from "../../../editor/stamp-artwork.js";
import { STAMP_HEIGHT, STAMP_WIDTH, previewViewport } from "../../../editor/stamp-record.js";
import { startStampImageCompression } from "../../../editor/stamp-images.js";
import { splitSamples } from "../../../editor/stamp-stream.js";

GlobalWorkerOptions.workerSrc = "/pdf.worker.min.mjs";
const artwork = startStampArtwork("/assets/stamp.png");

const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
function toBase64(bytes) {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}
const sameBytes = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
const hex = async (bytes) => [...new Uint8Array(await crypto.subtle.digest("SHA-256", bytes))]
  .map((b) => b.toString(16).padStart(2, "0")).join("");

// pdf.js takes over the memory of the bytes it is given: it gets a copy, as in the editor.
async function openRenderer(bytes) {
  const task = getDocument({
    data: bytes.slice(),
    cMapUrl: "/cmaps/",
    standardFontDataUrl: "/standard_fonts/",
    wasmUrl: "/wasm/",
  });
  const renderer = await task.promise;
  renderer.close = () => task.destroy();
  return renderer;
}

// Writes `records` into the base document. Reports the result or the failure, and whether the
// writer left its three arguments as they were.
async function write(base64, records) {
  await artwork;
  const base = fromBase64(base64);
  const baseCopy = base.slice();
  const renderer = await openRenderer(base);
  const listText = JSON.stringify(records);
  const report = {};
  try {
    const bytes = await writeStampedPdf(base, renderer, records);
    report.bytes = toBase64(bytes);
  } catch (error) {
    report.error = String(error?.message ?? error);
  }
  report.baseUnchanged = sameBytes(base, baseCopy);
  report.listUnchanged = JSON.stringify(records) === listText;
  const page = await renderer.getPage(renderer.numPages);
  report.rendererUsable = page.getViewport({ scale: 1 }).width > 0;
  await renderer.close();
  return report;
}

// What the writer's canvas holds for `values`: digests of the colour and alpha samples and the
// box of the at least half opaque pixels (x1, y1 exclusive).
async function stampPicture(values) {
  await artwork;
  // Made as the writer makes its scratch canvas: WebKit paints a canvas that is read back often
  // (held in memory) a little differently from a default one, at the edges of the ink.
  const canvas = document.createElement("canvas");
  canvas.getContext("2d", { willReadFrequently: true });
  renderStamp(canvas, values);
  const rgba = canvas.getContext("2d").getImageData(0, 0, STAMP_WIDTH, STAMP_HEIGHT).data;
  const { rgb, alpha } = splitSamples(rgba);
  let x0 = STAMP_WIDTH, y0 = STAMP_HEIGHT, x1 = 0, y1 = 0;
  for (let y = 0; y < STAMP_HEIGHT; y++) {
    for (let x = 0; x < STAMP_WIDTH; x++) {
      if (alpha[y * STAMP_WIDTH + x] < 128) continue;
      x0 = Math.min(x0, x); x1 = Math.max(x1, x + 1);
      y0 = Math.min(y0, y); y1 = Math.max(y1, y + 1);
    }
  }
  return { rgb: await hex(rgb), alpha: await hex(alpha), ink: { x0, y0, x1, y1 } };
}

// Every page's preview viewport (editor space): size, rotation and the full factor.
async function previewPages(base64) {
  const renderer = await openRenderer(fromBase64(base64));
  const pages = [];
  for (let n = 1; n <= renderer.numPages; n++) {
    const v = previewViewport(await renderer.getPage(n));
    pages.push({ width: v.width, height: v.height, rotation: v.rotation, scale: v.scale, userUnit: v.userUnit });
  }
  await renderer.close();
  return pages;
}

// Compresses a fully opaque white picture in the compression workers: no alpha samples.
async function compressOpaque() {
  const compression = startStampImageCompression(1);
  try {
    const { colour, mask } = await compression.compress(new Uint8Array(STAMP_WIDTH * STAMP_HEIGHT * 4).fill(255).buffer);
    return { colour: toBase64(colour), mask };
  } finally {
    compression.close();
  }
}

// Reads saved stamps out of a file as the open sequence does.
async function read(base64) {
  const bytes = fromBase64(base64);
  const { data, records } = await readSavedStamps(bytes);
  return { data: toBase64(data), records, untouched: data === bytes };
}

window.stampedPdf = { write, read, stampPicture, previewPages, compressOpaque };
window.stampedPdfReady = artwork.then(() => true);
