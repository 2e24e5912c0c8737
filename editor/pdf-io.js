// The one way in which the editor parses and writes PDFs with pdf-lib: the load settings and
// the save settings, shared by the stamped-PDF writer and the saved-stamps reader.
//
// Loading goes through pdf-lib's own parser, watched so that three of its losses can be mended
// before the document is handed out (every object the editor does not change must be written
// again with the data it had):
// - A stream whose /Length is an indirect object is cut where pdf-lib finds `endstream`, less
//   the end-of-line in front of it, so a last data byte that is itself a line feed or carriage
//   return is dropped. Once all objects are known, such streams take their bytes again from the
//   input at their declared length, when `endstream` indeed follows there.
// - An object number defined under two generations (a freed number reused by an incremental
//   update) is kept twice, written twice, and the cross-reference stream then points every
//   later object one number off. Only the definition that comes last in the file is kept.
// - A name's `#xx` escapes are decoded only when their digits are upper-case, so `/X#2d1` is
//   read as the name "X#2d1" and written back as `/X#232d1`, a different name. The escapes'
//   digits are read in either case.
import { PDFDocument, PDFName, PDFNumber, PDFObjectParser, PDFParser, PDFRawStream, PDFRef } from "pdf-lib";

const OBJECTS_PER_TICK_WHILE_PARSING = 100;
const OBJECTS_PER_TICK_WHILE_WRITING = 50;
// pdf-lib's default, which the save settings keep.
export const OBJECTS_PER_OBJECT_STREAM = 50;

const CR = 0x0d;
const LF = 0x0a;
const HASH = 0x23;
const ENDSTREAM = [...new TextEncoder().encode("endstream")];

// Parses a copy of `bytes`; the caller's array is never handed to the library. Refuses an
// encrypted document; never creates or changes the document information; carries an object
// that cannot be parsed along as its raw bytes.
export async function loadPdf(bytes) {
  const copy = bytes.slice();
  const parser = PDFParser.forBytesWithOptions(copy, OBJECTS_PER_TICK_WHILE_PARSING, false, false);
  namesReadInEitherCase.add(parser.context);
  const definitionOrder = watchDefinitions(parser.context);
  const cutStreams = watchIndirectLengthStreams(parser, copy);
  const context = await parser.parseDocument();
  delete context.assign; // back to the library's own, for objects added later
  keepLastDefinitions(context, definitionOrder);
  retakeDeclaredLengths(context, copy, cutStreams);
  return new PDFDocument(context, /* ignoreEncryption */ false, /* updateMetadata */ false);
}

export function savePdf(pdfDocument) {
  return pdfDocument.save({
    updateFieldAppearances: false,
    objectsPerTick: OBJECTS_PER_TICK_WHILE_WRITING,
  });
}

// The parser of every object stream is a new one, so the name mend sits on the parsers' shared
// prototype; it applies only to the contexts that loadPdf parses into, whichever parser reads.
const namesReadInEitherCase = new WeakSet();
const parseName = PDFObjectParser.prototype.parseName;
PDFObjectParser.prototype.parseName = function () {
  const start = this.bytes.offset();
  const name = parseName.call(this);
  if (!namesReadInEitherCase.has(this.context)) return name;
  // PDFName.of decodes the text behind the slash, in one pass: with the digits upper-cased it
  // decodes every escape, and leaves a `#` that begins none as it is.
  const raw = this.bytes.slice(start + 1, this.bytes.offset());
  if (!raw.includes(HASH)) return name;
  let text = "";
  for (const byte of raw) text += String.fromCharCode(byte);
  const upper = text.replace(/#[0-9a-fA-F]{2}/g, (escape) => escape.toUpperCase());
  return upper === text ? name : PDFName.of(upper);
};

// Every indirect object the parser defines, with the moment of its latest definition.
function watchDefinitions(context) {
  const order = new Map();
  let moment = 0;
  const assign = context.assign;
  context.assign = function (ref, object) {
    moment += 1;
    order.set(ref, moment);
    return assign.call(this, ref, object);
  };
  return order;
}

function keepLastDefinitions(context, order) {
  const latestByNumber = new Map();
  for (const [ref] of context.enumerateIndirectObjects()) {
    const kept = latestByNumber.get(ref.objectNumber);
    if (kept === undefined) {
      latestByNumber.set(ref.objectNumber, ref);
    } else if (order.get(ref) > order.get(kept)) {
      context.delete(kept);
      latestByNumber.set(ref.objectNumber, ref);
    } else {
      context.delete(ref);
    }
  }
}

// The parser reads a stream with an indirect /Length up to the `endstream` it finds; note where
// each such stream's data begins in `bytes`, so the declared length can be applied later.
function watchIndirectLengthStreams(parser, bytes) {
  const streams = [];
  const parseDictOrStream = parser.parseDictOrStream;
  parser.parseDictOrStream = function () {
    const object = parseDictOrStream.call(this);
    if (object instanceof PDFRawStream && object.dict.get(PDFName.of("Length")) instanceof PDFRef) {
      // The parser stands just behind `endstream`; the data stopped before the end-of-line
      // (CR LF, CR or LF) in front of it.
      const keyword = this.bytes.offset() - ENDSTREAM.length;
      let end = keyword;
      if (bytes[end - 1] === LF && bytes[end - 2] === CR) end -= 2;
      else if (bytes[end - 1] === LF || bytes[end - 1] === CR) end -= 1;
      streams.push({ stream: object, start: end - object.contents.length });
    }
    return object;
  };
  return streams;
}

function retakeDeclaredLengths(context, bytes, streams) {
  for (const { stream, start } of streams) {
    const length = context.lookup(stream.dict.get(PDFName.of("Length")));
    if (!(length instanceof PDFNumber)) continue;
    const declared = length.asNumber();
    if (!Number.isInteger(declared) || declared < 0 || declared === stream.contents.length) continue;
    if (start < 0 || !endstreamFollows(bytes, start + declared)) continue;
    stream.contents = bytes.slice(start, start + declared);
  }
}

function endstreamFollows(bytes, at) {
  let i = at;
  while (i < bytes.length && isWhiteSpace(bytes[i])) i += 1;
  if (i + ENDSTREAM.length > bytes.length) return false;
  return ENDSTREAM.every((byte, k) => bytes[i + k] === byte);
}

function isWhiteSpace(byte) {
  return byte === 0x00 || byte === 0x09 || byte === LF || byte === 0x0c || byte === CR || byte === 0x20;
}
