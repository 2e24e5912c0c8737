// The documents that the real-window tests open: a small multi-page PDF with a rotated page,
// and a corpus of damaged inputs made from it.
import { PDFDocument, PDFHexString, PDFName, PDFNumber, StandardFonts, rgb } from "pdf-lib";

import { handWrittenPdf, record, streamBody, taggedPdf } from "../../support/pdf-fixtures.mjs";

/*
 * Three pages of a consent form. Pages 1 and 2 fit the preview area whole at the preview scale
 * (1.45): page 1 is 480 x 420, page 2 is stored 420 x 560 and turned by /Rotate 90, so it shows
 * 560 x 420. Page 3 is US Letter. Nothing on them is blue, so that stamp ink is found by colour.
 */
export const ROAD_PAGES = [
  { size: [480, 420], rotate: 0 },
  { size: [420, 560], rotate: 90 },
  { size: [612, 792], rotate: 0 },
];

export async function roadPdf({ objectStreams = true } = {}) {
  const pdf = await PDFDocument.create({ updateMetadata: false });
  pdf.setTitle("Consent renewal");
  const font = await pdf.embedFont(StandardFonts.Helvetica);
  ROAD_PAGES.forEach(({ size: [width, height], rotate }, i) => {
    const page = pdf.addPage([width, height]);
    if (rotate) page.node.set(PDFName.of("Rotate"), PDFNumber.of(rotate));
    page.drawText(`Consent form, page ${i + 1}`, { x: 40, y: height - 60, size: 18, font, color: rgb(0.1, 0.1, 0.1) });
    for (let line = 0; line < 6; line++) {
      page.drawText(`Participant record line ${line + 1}: terms as signed.`, {
        x: 40, y: height - 110 - line * 22, size: 11, font, color: rgb(0.3, 0.3, 0.3),
      });
    }
    page.drawRectangle({ x: 30, y: 30, width: width - 60, height: 24, color: rgb(0.85, 0.55, 0.2) });
  });
  return pdf.save({ useObjectStreams: objectStreams });
}

const latin1 = (bytes) => Buffer.from(bytes).toString("latin1");
const fromLatin1 = (text) => new Uint8Array(Buffer.from(text, "latin1"));

// `bytes` with each byte from `start` for `count` bytes inverted.
function flipped(bytes, start, count) {
  const copy = bytes.slice();
  for (let i = start; i < start + count; i++) copy[i] ^= 0xff;
  return copy;
}

// The first stream of the file whose dictionary holds `marker`: where its data starts and ends.
function streamData(bytes, marker) {
  const text = latin1(bytes);
  const at = text.indexOf(marker);
  const start = text.indexOf("stream", at) + "stream".length;
  const dataStart = start + (text[start] === "\r" ? 2 : 1);
  return { start: dataStart, end: text.indexOf("endstream", dataStart) };
}

// A page tree whose only kid is the tree itself.
const loopingTree = () => handWrittenPdf([{
  objects: [
    [1, 0, "<< /Type /Catalog /Pages 2 0 R >>"],
    [2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"],
    [3, 0, "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>"],
  ],
  trailer: "/Root 1 0 R",
}]);

// One real page under a tree that claims far more.
const hugeCount = () => handWrittenPdf([{
  objects: [
    [1, 0, "<< /Type /Catalog /Pages 2 0 R >>"],
    [2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 2147483647 >>"],
    [3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 480 420] /Contents 4 0 R >>"],
    [4, 0, streamBody("/Length 19", "0 g 0 0 10 10 re f\n")],
  ],
  trailer: "/Root 1 0 R",
}]);

const MEGABYTES_OF_TEXT = 3 << 20;

/*
 * The damaged inputs, each { name, bytes, opens }: `opens` is true where the renderer takes the
 * file (repaired or with its bad stamp tag read as no stamp) and the editor places a first
 * stamp; false where the open fails with its reason.
 */
export async function damagedCorpus() {
  const classic = await roadPdf({ objectStreams: false });
  const packed = await roadPdf();
  const classicText = latin1(classic);
  const xref = classicText.lastIndexOf("\nxref") + 1;
  const objectStream = streamData(packed, "/Type /ObjStm");
  const cut = (fraction) => classic.slice(0, Math.floor(classic.length * fraction));
  const hugeTag = PDFHexString.of("FEFF" + "0041".repeat(MEGABYTES_OF_TEXT / 4));
  return [
    { name: "empty.pdf", bytes: new Uint8Array(0), opens: false },
    { name: "notes.pdf", bytes: fromLatin1("Meeting notes, not a PDF at all.\n"), opens: false },
    { name: "header-only.pdf", bytes: cut(0.002), opens: false },
    { name: "cut-early.pdf", bytes: cut(0.2), opens: false },
    { name: "cut-middle.pdf", bytes: cut(0.6), opens: false },
    { name: "cut-in-xref.pdf", bytes: classic.slice(0, xref + 40), opens: false },
    { name: "cut-before-eof.pdf", bytes: classic.slice(0, classic.length - 7), opens: true },
    { name: "xref-flipped.pdf", bytes: flipped(classic, xref + 30, 60), opens: true },
    { name: "object-stream-flipped.pdf", bytes: flipped(packed, Math.floor((objectStream.start + objectStream.end) / 2), 16), opens: false },
    { name: "looping-tree.pdf", bytes: loopingTree(), opens: false },
    { name: "huge-count.pdf", bytes: hugeCount(), opens: true },
    { name: "huge-tag.pdf", bytes: await taggedPdf([["page", { tag: () => hugeTag }]]), opens: true },
    { name: "missing-page.pdf", bytes: await taggedPdf([["page", { stamp: record(9) }]]), opens: true },
  ];
}
