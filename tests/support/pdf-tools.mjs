// Independent checks of written PDFs (qpdf, poppler's pdftoppm) and small fixture documents
// made with pdf-lib, so that tests need no committed binaries.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PDFDocument, PDFHexString, PDFName } from "pdf-lib";

const scratch = mkdtempSync(join(tmpdir(), "marquill-pdf-"));
process.on("exit", () => rmSync(scratch, { recursive: true, force: true }));
let fileCount = 0;

// Writes `bytes` to a new file of the scratch folder (removed when the process ends).
export function tempFile(bytes, extension = "pdf") {
  const path = join(scratch, `${++fileCount}.${extension}`);
  writeFileSync(path, bytes);
  return path;
}

function run(command, args) {
  const result = spawnSync(command, args, { maxBuffer: 1 << 30 });
  if (result.error) throw result.error;
  return { status: result.status, stdout: result.stdout, stderr: result.stderr.toString() };
}

// qpdf's exit status 0 means no errors and no warnings; 2 errors, 3 warnings.
export function qpdfCheck(bytes) {
  const { status, stdout, stderr } = run("qpdf", ["--check", tempFile(bytes)]);
  return { ok: status === 0, status, output: stdout.toString() + stderr };
}

function qpdfOutput(args) {
  const { status, stdout, stderr } = run("qpdf", args);
  // 3: succeeded with warnings (a damaged fixture may be read on purpose).
  if (status !== 0 && status !== 3) throw new Error(`qpdf ${args.join(" ")} failed (${status}): ${stderr}`);
  return stdout;
}

// qpdf's JSON (version 2) of the whole document: `pages`, `acroform`, `qpdf` and so on. qpdf
// writes a name's bytes as they are: read as latin1, every byte stays one character.
export function qpdfJson(bytes, extraArgs = [], encoding = "utf8") {
  return JSON.parse(qpdfOutput(["--json=2", ...extraArgs, tempFile(bytes)]).toString(encoding));
}

// Written again by qpdf with object streams, in which qpdf escapes a name's bytes with
// lower-case digits.
export function withObjectStreams(bytes) {
  const out = join(scratch, `object-streams-${++fileCount}.pdf`);
  qpdfOutput(["--object-streams=generate", tempFile(bytes), out]);
  return new Uint8Array(readFileSync(out));
}

// Every object of the file by reference text ("4 0 R"), as qpdf reads it: `{ value }` for plain
// objects and `{ stream: { dict } }` for streams; plus the trailer under "trailer". qpdf sorts
// dictionary keys and writes strings as "u:text" or "b:hex digits".
export function pdfObjects(bytes) {
  const objects = {};
  for (const [key, object] of Object.entries(qpdfJson(bytes).qpdf[1])) {
    objects[key.replace(/^obj:/, "")] = object;
  }
  return objects;
}

// The objects' value part: a dictionary (a stream's dictionary for streams) or another value.
export const objectValue = (object) => object.stream?.dict ?? object.value;

// The content-stream references of every page, in page order, as qpdf lists them.
export function pageContents(bytes) {
  return qpdfJson(bytes).pages.map((page) => ({ object: page.object, contents: page.contents }));
}

const objectId = (ref) => ref.replace(/ R$/, "").replace(" ", ",");

// A stream's data with its filters undone, or (`raw`) as stored in the file.
export function streamData(bytes, ref, { raw = false } = {}) {
  return qpdfOutput([`--show-object=${objectId(ref)}`, raw ? "--raw-stream-data" : "--filtered-stream-data", tempFile(bytes)]);
}

// One page rendered by pdftoppm (the crop box, as the preview shows it; pdftoppm applies
// /Rotate and ignores /UserUnit): RGB samples, rows from the top.
export function renderPage(bytes, pageNumber, dpi = 72) {
  const prefix = join(scratch, `render-${++fileCount}`);
  const args = ["-f", String(pageNumber), "-l", String(pageNumber), "-r", String(dpi), "-cropbox", "-singlefile", tempFile(bytes), prefix];
  const { status, stderr } = run("pdftoppm", args);
  if (status !== 0) throw new Error(`pdftoppm failed (${status}): ${stderr}`);
  return readPpm(readFileSync(`${prefix}.ppm`));
}

// A binary PPM's RGB samples, rows from the top.
export function readPpm(ppm) {
  const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.subarray(0, 64).toString("latin1"));
  if (!header) throw new Error("not a binary PPM with 8-bit samples");
  const [text, width, height] = header;
  return { width: Number(width), height: Number(height), data: ppm.subarray(text.length) };
}

// Bounding box (x1, y1 exclusive) of the rendered pixels for which `isInk(r, g, b)` holds, or
// null when there is none; only within `area` ({ x0, y0, x1, y1 }) when given.
export function inkBox({ width, height, data }, isInk, area = { x0: 0, y0: 0, x1: width, y1: height }) {
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  for (let y = Math.max(0, area.y0); y < Math.min(height, area.y1); y++) {
    for (let x = Math.max(0, area.x0); x < Math.min(width, area.x1); x++) {
      const i = (y * width + x) * 3;
      if (!isInk(data[i], data[i + 1], data[i + 2])) continue;
      if (x < x0) x0 = x;
      if (x >= x1) x1 = x + 1;
      if (y < y0) y0 = y;
      if (y >= y1) y1 = y + 1;
    }
  }
  return x1 < 0 ? null : { x0, y0, x1, y1 };
}

// The stamps' blue (#0C429E) at least half covering white: blue leads red by 146 at full cover.
export const isStampInk = (r, g, b) => b - r > 73 && b > g;

// Encrypts with qpdf; an empty user password opens without one.
export function encryptPdf(bytes, { userPassword = "", ownerPassword = "owner" } = {}) {
  const out = join(scratch, `encrypted-${++fileCount}.pdf`);
  qpdfOutput(["--encrypt", userPassword, ownerPassword, "256", "--", tempFile(bytes), out]);
  return new Uint8Array(readFileSync(out));
}

// Page content that leaves its transformation behind (no q/Q): a black square near the origin,
// then the whole page scaled by 2, so a stamp drawn after it would be misplaced unless the
// earlier content is wrapped.
export const UNBALANCED_CONTENT = "0 g 0 0 10 10 re f 2 0 0 2 0 0 cm\n";

/*
 * A small document made with pdf-lib and written the classic way (cross-reference table and
 * trailer). Each page spec may give:
 *   mediaBox, cropBox (arrays), rotate, userUnit (numbers);
 *   contents: a text (one content stream), an array of texts (a content-stream array), or null
 *     (no /Contents); default UNBALANCED_CONTENT;
 *   sharedResources: true: the page refers to the one resources dictionary that every such page
 *     of the document shares;
 *   sharedContents: true: the page's /Contents is a reference to the one content-stream array
 *     (of one UNBALANCED_CONTENT stream) that every such page shares, as after a page was
 *     duplicated by copying its dictionary;
 *   untyped: true: the page dictionary has no /Type (pdf.js still counts it as a page, pdf-lib
 *     does not: a damaged page tree).
 * Document options: version ("1.4", declared in the header), info (entries of the information
 * dictionary; none when absent), id (two hexadecimal strings for the trailer's /ID; none when
 * absent), form: a text field on the last page whose value differs from its appearance.
 */
export async function makePdf({ pages = [{}], version = "1.7", info, id, form } = {}) {
  const pdf = await PDFDocument.create({ updateMetadata: false });
  const { context } = pdf;
  let shared;
  let sharedContents;
  for (const spec of pages) {
    const page = pdf.addPage([612, 792]);
    const node = page.node;
    const set = (key, value) => node.set(PDFName.of(key), context.obj(value));
    if (spec.mediaBox) set("MediaBox", spec.mediaBox);
    if (spec.cropBox) set("CropBox", spec.cropBox);
    if (spec.rotate !== undefined) set("Rotate", spec.rotate);
    if (spec.userUnit !== undefined) set("UserUnit", spec.userUnit);
    const contents = spec.contents === undefined ? UNBALANCED_CONTENT : spec.contents;
    const streamRef = (text) => context.register(context.flateStream(text));
    if (typeof contents === "string") node.set(PDFName.of("Contents"), streamRef(contents));
    else if (Array.isArray(contents)) node.set(PDFName.of("Contents"), context.obj(contents.map(streamRef)));
    if (spec.sharedContents) {
      sharedContents ??= context.register(context.obj([streamRef(UNBALANCED_CONTENT)]));
      node.set(PDFName.of("Contents"), sharedContents);
    }
    if (spec.sharedResources) {
      shared ??= context.register(context.obj({ ProcSet: ["PDF"] }));
      node.set(PDFName.of("Resources"), shared);
    }
    if (spec.untyped) node.delete(PDFName.of("Type"));
  }
  if (form) {
    const field = pdf.getForm().createTextField("note");
    field.setText("Appearance text");
    field.addToPage(pdf.getPage(pages.length - 1), { x: 300, y: 700, width: 200, height: 30 });
    field.acroField.setValue(PDFHexString.fromText("Value text"));
  }
  if (info) {
    context.trailerInfo.Info = context.register(context.obj(
      Object.fromEntries(Object.entries(info).map(([k, v]) => [k, PDFHexString.fromText(v)]))));
  }
  if (id) context.trailerInfo.ID = context.obj(id.map((hex) => PDFHexString.of(hex)));
  const bytes = await pdf.save({ useObjectStreams: false, updateFieldAppearances: false, addDefaultPage: false });
  // pdf-lib always declares 1.7; the header has the same length for every 1.x version.
  bytes.set(new TextEncoder().encode(`%PDF-${version}`));
  return bytes;
}

// The entries of a top-level object's dictionary as the file's own bytes write them, in their
// order: [key, value text] pairs (qpdf's output sorts keys and lower-cases hexadecimal strings,
// so it cannot show either). Expects pdf-lib's layout: "<<", one entry a line, ">>".
export function fileDictEntries(bytes, ref) {
  const text = Buffer.from(bytes.buffer, bytes.byteOffset, bytes.length).toString("latin1");
  const [number, generation] = ref.split(" ");
  const head = `\n${number} ${generation} obj\n<<\n`;
  const start = text.indexOf(head);
  if (start < 0) throw new Error(`object ${ref} is not a top-level object of the file`);
  const entries = [];
  let depth = 1;
  for (const line of text.slice(start + head.length).split("\n")) {
    if (depth === 1 && line.startsWith(">>")) return entries;
    if (depth === 1) {
      const space = line.indexOf(" ");
      entries.push([line.slice(0, space), line.slice(space + 1)]);
    } else entries[entries.length - 1][1] += `\n${line}`;
    depth += (line.match(/<</g)?.length ?? 0) - (line.match(/>>/g)?.length ?? 0);
  }
  throw new Error(`object ${ref} has an unterminated dictionary`);
}
