// Fixture PDFs for the saved-stamps reader and the load settings: documents whose pages carry
// tagged content built by hand, files written byte by byte for the damaged cases, and the real
// Ghostscript-made documents that Debian's LilyPond manuals bring.
import assert from "node:assert/strict";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { deflateSync } from "node:zlib";
import { join } from "node:path";
import { PDFDocument, PDFName } from "pdf-lib";
import { liftSavedStamps, readSavedStamps } from "../../editor/saved-stamps.js";
import { encodeStampTag } from "../../editor/stamp-record.js";
import { FIXTURES } from "./paths.mjs";

export const record = (page, extra = {}) => ({
  version: 1,
  page,
  x: 35,
  y: 50,
  w: 460,
  values: { until: "2026-06-30", approver: "Authorized staff member", authorized: "2025-12-17" },
  ...extra,
});

// What a stamp stream draws (any content serves: the reader never looks at it).
const STAMP_DRAWING = "q 0 0 1 rg 20 20 100 40 re f Q\n";
const PAGE_DRAWING = "0 g 300 300 50 50 re f\n";

/*
 * A document whose pages' /Contents are given entry by entry. `pages` holds one spec per page:
 * an array (the content-stream array) or `{ single: entry }` (/Contents is that one entry).
 * An entry is:
 *   "page"                       an untagged content stream;
 *   { stamp: record }            a content stream tagged with the record's hexadecimal string;
 *   { stamp: record, dict: true } a plain dictionary (no stream) with the same tag;
 *   { tag: (context) => object } a content stream whose tag is that object, as it is;
 *   { again: index }             the reference of the entry at `index` of the same page again;
 *   { ref: (context) => ref }    that reference or object, as it is.
 * `objectStreams` packs the plain dictionaries into object streams (pdf-lib's default).
 */
export async function taggedPdf(pages, { objectStreams = true } = {}) {
  const pdf = await PDFDocument.create({ updateMetadata: false });
  const { context } = pdf;
  const tagged = (tag, drawing = STAMP_DRAWING) =>
    context.register(context.flateStream(drawing, { QARNStampV1: tag }));
  const make = (entry, made) => {
    if (entry === "page") return context.register(context.flateStream(PAGE_DRAWING));
    if (entry.again !== undefined) return made[entry.again];
    if (entry.ref) return entry.ref(context);
    if (entry.tag) return tagged(entry.tag(context));
    if (entry.dict) return context.register(context.obj({ QARNStampV1: encodeStampTag(entry.stamp) }));
    return tagged(encodeStampTag(entry.stamp));
  };
  for (const spec of pages) {
    const page = pdf.addPage([612, 792]);
    if (Array.isArray(spec)) {
      const made = [];
      for (const entry of spec) made.push(make(entry, made));
      page.node.set(PDFName.of("Contents"), context.obj(made));
    } else {
      page.node.set(PDFName.of("Contents"), make(spec.single, []));
    }
  }
  return pdf.save({ useObjectStreams: objectStreams, addDefaultPage: false });
}

/*
 * A PDF written byte by byte: `revisions` is the original body followed by incremental
 * updates, each `{ objects: [[number, generation, body], ...], trailer }`, where a body is the
 * text between "obj" and "endobj" (latin1: every character one byte), or null for a freed
 * number (a free entry whose generation is the one a reuse will take), and `trailer` the entries
 * of that revision's trailer dictionary. Each revision gets a cross-reference table for its own
 * objects, and /Size and /Prev are filled in.
 */
export function handWrittenPdf(revisions) {
  let text = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
  let previous;
  let size = 0;
  for (const { objects, trailer } of revisions) {
    const offsets = [];
    for (const [number, generation, body] of objects) {
      size = Math.max(size, number + 1);
      if (body === null) {
        offsets.push([number, generation, 0, "f"]);
        continue;
      }
      offsets.push([number, generation, text.length, "n"]);
      text += `${number} ${generation} obj\n${body}\nendobj\n`;
    }
    const xref = text.length;
    text += "xref\n";
    if (previous === undefined) text += "0 1\n0000000000 65535 f\r\n";
    for (const [number, generation, offset, use] of offsets.sort((a, b) => a[0] - b[0])) {
      text += `${number} 1\n${String(offset).padStart(10, "0")} ${String(generation).padStart(5, "0")} ${use}\r\n`;
    }
    const prev = previous === undefined ? "" : ` /Prev ${previous}`;
    text += `trailer\n<< /Size ${size}${prev} ${trailer} >>\nstartxref\n${xref}\n%%EOF\n`;
    previous = xref;
  }
  return new Uint8Array(Buffer.from(text, "latin1"));
}

// A stream object's body as handWrittenPdf takes it: `data` stands between the end-of-line
// after `stream` and the `endstream` keyword, with nothing added.
export const streamBody = (dict, data) => `<< ${dict} >>\nstream\n${data}endstream`;

// The data of an object stream holding `objects` ([[number, text], ...]): `data` (latin1,
// zlib-compressed unless `compress` is false), and the /N and /First it needs.
export function objectStreamData(objects, { compress = true } = {}) {
  let header = "";
  let body = "";
  for (const [number, text] of objects) {
    header += `${number} ${body.length} `;
    body += `${text}\n`;
  }
  const plain = header + body;
  const data = compress ? deflateSync(Buffer.from(plain, "latin1")).toString("latin1") : plain;
  return { data, n: objects.length, first: header.length };
}

// The catalog, page tree and one page whose /Contents is object 4.
export const ONE_PAGE = [
  [1, 0, "<< /Type /Catalog /Pages 2 0 R >>"],
  [2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"],
  [3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"],
];

// One page whose content stream has an indirect /Length and `data` (then `eol`, outside the
// data) before `endstream`.
export const indirectLengthPdf = (data, eol = "", declared = data.length) => handWrittenPdf([{
  objects: [...ONE_PAGE, [4, 0, streamBody("/Length 5 0 R", data + eol)], [5, 0, String(declared)]],
  trailer: "/Root 1 0 R",
}]);

// Object 5 is freed by one update and reused by the next under generation 1, which also adds
// objects 6 and 7 and refers to all three from the page.
export const reusedNumberPdf = () => handWrittenPdf([
  {
    objects: [...ONE_PAGE, [4, 0, streamBody("/Length 19", "0 g 0 0 10 10 re f\n")], [5, 0, "<< /Old true >>"]],
    trailer: "/Root 1 0 R",
  },
  { objects: [[5, 1, null]], trailer: "/Root 1 0 R" },
  {
    objects: [
      [3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Extra 5 1 R /More [6 0 R 7 0 R] >>"],
      [5, 1, "<< /New true >>"],
      [6, 0, "<< /Six 6 >>"],
      [7, 0, "(seven)"],
    ],
    trailer: "/Root 1 0 R",
  },
]);

// One page drawing the form XObject `/X#2d1` (the name "X-1"), with names in values whose
// escapes' digits are lower-case too: a font's GBK-encoded name and an embedded file's MIME
// type. The content array ends in a tagged stamp stream (drawing nothing) for the reader to lift.
export const lowerCaseNamesPdf = () => handWrittenPdf([{
  objects: [
    [1, 0, "<< /Type /Catalog /Pages 2 0 R >>"],
    [2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"],
    [3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 8 0 R] /Resources << /XObject << /X#2d1 5 0 R >> /Font << /F1 6 0 R >> >> >>"],
    [4, 0, streamBody("/Length 9", "/X#2d1 Do")],
    [5, 0, streamBody("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Length 24", "0 g 100 100 200 200 re f")],
    [6, 0, "<< /Type /Font /Subtype /TrueType /BaseFont /#ba#da#cc#e5,Bold >>"],
    [7, 0, streamBody("/Type /EmbeddedFile /Subtype /video#2fmp4 /Length 4", "data")],
    [8, 0, streamBody(`/QARNStampV1 ${encodeStampTag(record(1))} /Length 0`, "")],
  ],
  trailer: "/Root 1 0 R",
}]);

const LILYPOND = "/usr/share/doc/lilypond/html/Documentation";

function pdfsUnder(dir) {
  let found = [];
  let names;
  try {
    names = readdirSync(dir);
  } catch {
    return found;
  }
  for (const name of names.sort()) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) found = found.concat(pdfsUnder(path));
    else if (name.endsWith(".pdf")) found.push(path);
  }
  return found;
}

// The LilyPond manuals and examples, smallest first (Ghostscript 10 wrote them).
export function lilypondPdfs() {
  return pdfsUnder(LILYPOND).sort((a, b) => statSync(a).size - statSync(b).size);
}

// Committed fixture files, if any.
export function committedPdfs() {
  return pdfsUnder(FIXTURES);
}

export const readPdf = (path) => new Uint8Array(readFileSync(path));

const settle = (promise) => promise.then((value) => ({ value }), (error) => ({ error }));

// Reads `bytes` both ways, with the quick look first and by the full parse, and asserts the same
// answer. Answers "same", or "renderer" where the full parse fails on the page walk and the
// quick look, finding no tag, hands the bytes on untouched instead.
export async function assertFastPathAgrees(bytes) {
  const before = bytes.slice();
  const fast = await settle(readSavedStamps(bytes));
  const full = await settle(liftSavedStamps(bytes));
  assert.deepEqual(bytes, before, "the input bytes are unchanged");
  if (full.error) {
    if (fast.error) {
      assert.equal(fast.error.message, full.error.message);
      return "same";
    }
    assert.equal(fast.value.data, bytes);
    assert.deepEqual(fast.value.records, []);
    return "renderer";
  }
  assert.ok(!fast.error, fast.error?.message);
  assert.deepEqual(fast.value.records, full.value.records);
  if (full.value.data === bytes) assert.equal(fast.value.data, bytes, "untouched both ways");
  else assert.ok(Buffer.from(fast.value.data).equals(Buffer.from(full.value.data)), "written alike");
  return "same";
}
