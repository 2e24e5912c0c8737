// Runs one timed save in the page: the editor's writer, or the PNG path kept here as the
// baseline it is measured against (canvas PNG encoding, then pdf-lib decoding the PNG and
// compressing its samples in JavaScript when the file is written).
import { GlobalWorkerOptions, getDocument } from "pdfjs-dist";
import { PDFName, degrees } from "pdf-lib";
import { loadPdf, savePdf } from "../../editor/pdf-io.js";
import { writeStampedPdf } from "../../editor/stamped-pdf.js";
import { renderStamp, startStampArtwork } from "../../editor/stamp-artwork.js";
import { STAMP_TAG_KEY, encodeStampTag, previewViewport, stampPdfPlacement } from "../../editor/stamp-record.js";

GlobalWorkerOptions.workerSrc = "/pdf.worker.min.mjs";
const artwork = startStampArtwork("/assets/stamp.png");

async function writeThroughPng(baseBytes, rendererDocument, stampList) {
  const pdf = await loadPdf(baseBytes);
  const canvas = document.createElement("canvas");
  for (const record of stampList) {
    const placement = stampPdfPlacement(record, previewViewport(await rendererDocument.getPage(record.page)));
    renderStamp(canvas, record.values);
    const png = await new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
    const image = await pdf.embedPng(await png.arrayBuffer());
    const page = pdf.getPage(record.page - 1);
    page.getContentStream(false).dict.set(PDFName.of(STAMP_TAG_KEY), encodeStampTag(record));
    const { x, y, width, height, rotation } = placement;
    page.drawImage(image, { x, y, width, height, rotate: degrees(rotation) });
  }
  return savePdf(pdf);
}

const WRITERS = { writer: writeStampedPdf, png: writeThroughPng };

// Fetches `url`, opens it in pdf.js and times one save of `records`; resolves to the time in
// milliseconds and the size of the written file.
window.benchSave = async (url, records, writerName) => {
  await artwork;
  const base = new Uint8Array(await (await fetch(url)).arrayBuffer());
  const renderer = await getDocument({ data: base.slice(), wasmUrl: "/wasm/", cMapUrl: "/cmaps/", standardFontDataUrl: "/standard_fonts/" }).promise;
  await window.benchMark?.();
  const start = performance.now();
  const bytes = await WRITERS[writerName](base, renderer, records);
  const ms = performance.now() - start;
  return { ms, size: bytes.length };
};
window.benchReady = artwork.then(() => true);
