// Stamp values and records, their JSON text, the tag that carries a record inside a saved PDF,
// the record test applied to tags read back, and the geometry between editor space (the page as
// previewed) and PDF user space. No DOM here: Node's test runner checks all of it directly.
import { PDFHexString, PDFString } from "pdf-lib";

// The stream-dictionary key under which a saved stamp's record is stored.
export const STAMP_TAG_KEY = "QARNStampV1";

// Pixel size of the stamp artwork; every stamp has its proportions.
export const STAMP_WIDTH = 1997;
export const STAMP_HEIGHT = 788;

// Longest approver name, in UTF-16 code units (the field's maximum length).
export const APPROVER_MAX_LENGTH = 70;

const MAX_STAMP_WIDTH = 10000;
const PREVIEW_MAX_SCALE = 1.45;
const PREVIEW_MAX_WIDTH = 900;

// Multiplication first, so that every module computes the very same height from `w`.
export function stampHeight(w) {
  return (w * STAMP_HEIGHT) / STAMP_WIDTH;
}

// The white space trimmed from a typed name, written out rather than left to the engine's
// String.prototype.trim so that the set cannot shift with a Unicode version.
const SPACE = "\\t\\n\\v\\f\\r \\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000\\ufeff";
const EDGE_SPACE = new RegExp(`^[${SPACE}]+|[${SPACE}]+$`, "g");

function trimName(text) {
  return text.replace(EDGE_SPACE, "");
}

// New stamp values from the field texts, keys in their fixed order; only the name is trimmed.
export function makeStampValues(until, approver, authorized) {
  return { until, approver: trimName(approver), authorized };
}

// A local calendar date as a date input gives it: year, two-digit month, two-digit day.
export function dateFieldText(date) {
  const twoDigits = (n) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${twoDigits(date.getMonth() + 1)}-${twoDigits(date.getDate())}`;
}

export function stampValuesComplete(values) {
  const filled = (text) => typeof text === "string" && text.length > 0;
  return filled(values?.until) && filled(values?.approver) && filled(values?.authorized);
}

const isPlainObject = (value) => typeof value === "object" && value !== null && !Array.isArray(value);
// Whole-text match: JavaScript's `$` without the m flag does not match before a final line break.
const DATE_TEXT = /^[0-9]{4}-[0-9]{2}-[0-9]{2}$/;
const isDateText = (value) => typeof value === "string" && DATE_TEXT.test(value);
const isFiniteNumber = (value) => typeof value === "number" && Number.isFinite(value);

// Whether a value parsed from a tag on page `pageNumber` (1-based) is a stamp record of that page.
// Answers false for anything else, however odd, and never throws.
export function isValidStampRecord(value, pageNumber) {
  try {
    if (!isPlainObject(value)) return false;
    const { version, page, x, y, w, values } = value;
    if (version !== 1 || typeof page !== "number" || page !== pageNumber) return false;
    if (!isFiniteNumber(x) || !isFiniteNumber(y) || !isFiniteNumber(w)) return false;
    if (x < 0 || y < 0 || w <= 0 || w > MAX_STAMP_WIDTH) return false;
    if (!isPlainObject(values)) return false;
    const { until, approver, authorized } = values;
    if (typeof approver !== "string" || approver.length > APPROVER_MAX_LENGTH) return false;
    return isDateText(until) && isDateText(authorized);
  } catch {
    return false;
  }
}

// Compact JSON in the record's own key order. JSON.stringify already writes numbers as their
// shortest round-trip digits (-0 as 0) and escapes strings exactly as the stored format wants:
// \" \\ \b \t \n \f \r, other controls and lone surrogates as lower-case \u00xx / \udxxx.
export function stampRecordJson(record) {
  return JSON.stringify(record);
}

// The whole stamp list as one compact JSON array, records in list order.
export function stampListJson(records) {
  return `[${records.map(stampRecordJson).join(",")}]`;
}

// The tag value: "<FEFF" + four upper-case hex digits per UTF-16 code unit of the JSON text + ">",
// which is what the library's text-to-hex string gives.
export function encodeStampTag(record) {
  return PDFHexString.fromText(stampRecordJson(record));
}

// The parsed JSON value of a tag, or undefined when the object is no PDF string standing in the
// dictionary itself (an indirect reference included) or its text is not JSON. Never throws.
export function decodeStampTag(object) {
  try {
    let bytes;
    if (object instanceof PDFHexString) bytes = hexStringBytes(object.asString());
    else if (object instanceof PDFString) bytes = literalStringBytes(object.asString());
    if (!bytes) return undefined;
    return JSON.parse(bytesToText(bytes));
  } catch {
    return undefined;
  }
}

// PDF white space, ignored between the digits of a hexadecimal string.
const PDF_SPACE = new Set([0x00, 0x09, 0x0a, 0x0c, 0x0d, 0x20]);

function hexDigit(code) {
  if (code >= 0x30 && code <= 0x39) return code - 0x30;
  const lower = code | 0x20;
  if (lower >= 0x61 && lower <= 0x66) return lower - 0x61 + 10;
  return -1;
}

// Digits of either case in pairs, an odd last digit completed with 0. A character that is neither
// a digit nor white space makes the string malformed: no bytes.
function hexStringBytes(digits) {
  const bytes = new Uint8Array((digits.length + 1) >> 1);
  let count = 0;
  let high = -1;
  for (let i = 0; i < digits.length; i++) {
    const code = digits.charCodeAt(i);
    if (PDF_SPACE.has(code)) continue;
    const nibble = hexDigit(code);
    if (nibble < 0) return undefined;
    if (high < 0) high = nibble;
    else {
      bytes[count++] = (high << 4) | nibble;
      high = -1;
    }
  }
  if (high >= 0) bytes[count++] = high << 4;
  return bytes.subarray(0, count);
}

const LITERAL_ESCAPES = { n: 0x0a, r: 0x0d, t: 0x09, b: 0x08, f: 0x0c };
const isOctal = (ch) => ch >= "0" && ch <= "7";

// The bytes of a literal string as its raw text holds them (one character per byte), with the
// escape sequences resolved: \n \r \t \b \f, \ddd (one to three octal digits, overflow dropped),
// a backslash before an end of line joins the lines, before any other character it is dropped;
// an end of line that is not escaped (CR, LF or CR LF) is one LF.
function literalStringBytes(raw) {
  const bytes = new Uint8Array(raw.length);
  let count = 0;
  for (let i = 0; i < raw.length; i++) {
    const ch = raw[i];
    if (ch === "\r") {
      bytes[count++] = 0x0a;
      if (raw[i + 1] === "\n") i++;
    } else if (ch !== "\\") {
      bytes[count++] = raw.charCodeAt(i);
    } else {
      const next = raw[++i];
      if (next === undefined) break;
      if (next in LITERAL_ESCAPES) bytes[count++] = LITERAL_ESCAPES[next];
      else if (isOctal(next)) {
        let value = 0;
        let digits = 0;
        while (digits < 3 && isOctal(raw[i])) value = value * 8 + (raw.charCodeAt(i++) - 0x30), digits++;
        i--;
        bytes[count++] = value;
      } else if (next === "\r") {
        if (raw[i + 1] === "\n") i++;
      } else if (next !== "\n") {
        bytes[count++] = raw.charCodeAt(i);
      }
    }
  }
  return bytes.subarray(0, count);
}

// Text of a PDF text string: UTF-16 after a big- or little-endian byte-order mark, else
// PDFDocEncoding. A UTF-8 mark is not recognised.
export function bytesToText(bytes) {
  if (bytes.length >= 2 && bytes[0] === 0xfe && bytes[1] === 0xff) return utf16ToText(bytes, 2, false);
  if (bytes.length >= 2 && bytes[0] === 0xff && bytes[1] === 0xfe) return utf16ToText(bytes, 2, true);
  return pdfDocToText(bytes);
}

const REPLACEMENT = 0xfffd;
const isHigh = (unit) => unit >= 0xd800 && unit <= 0xdbff;
const isLow = (unit) => unit >= 0xdc00 && unit <= 0xdfff;

// UTF-16 from `start` on. Only the faulty unit becomes U+FFFD: an unpaired surrogate, or an odd
// last byte; the unit after an unpaired high surrogate is decoded on its own.
function utf16ToText(bytes, start, littleEndian) {
  const unitCount = (bytes.length - start) >> 1;
  const odd = (bytes.length - start) & 1;
  const units = new Uint16Array(unitCount + odd);
  for (let k = 0, i = start; k < unitCount; k++, i += 2) {
    units[k] = littleEndian ? bytes[i] | (bytes[i + 1] << 8) : (bytes[i] << 8) | bytes[i + 1];
  }
  for (let k = 0; k < unitCount; k++) {
    const unit = units[k];
    if (isHigh(unit) && k + 1 < unitCount && isLow(units[k + 1])) k++;
    else if (isHigh(unit) || isLow(unit)) units[k] = REPLACEMENT;
  }
  if (odd) units[unitCount] = REPLACEMENT;
  return unitsToText(units);
}

// PDFDocEncoding (ISO 32000-1, Annex D): Latin-1 apart from these codes; the undefined codes
// 0x7F, 0x9F and 0xAD come out as U+FFFD.
const PDF_DOC = new Uint16Array(256).map((_, code) => code);
"\u02d8\u02c7\u02c6\u02d9\u02dd\u02db\u02da\u02dc".split("").forEach((c, k) => (PDF_DOC[0x18 + k] = c.charCodeAt(0)));
("\u2022\u2020\u2021\u2026\u2014\u2013\u0192\u2044\u2039\u203a\u2212\u2030\u201e\u201c\u201d\u2018" +
  "\u2019\u201a\u2122\ufb01\ufb02\u0141\u0152\u0160\u0178\u017d\u0131\u0142\u0153\u0161\u017e")
  .split("").forEach((c, k) => (PDF_DOC[0x80 + k] = c.charCodeAt(0)));
PDF_DOC[0x7f] = REPLACEMENT;
PDF_DOC[0x9f] = REPLACEMENT;
PDF_DOC[0xa0] = 0x20ac;
PDF_DOC[0xad] = REPLACEMENT;

function pdfDocToText(bytes) {
  const units = new Uint16Array(bytes.length);
  for (let i = 0; i < bytes.length; i++) units[i] = PDF_DOC[bytes[i]];
  return unitsToText(units);
}

// In slices: one call with every unit as an argument overflows the stack on long texts.
const CHUNK = 8192;
function unitsToText(units) {
  let text = "";
  for (let i = 0; i < units.length; i += CHUNK) {
    text += String.fromCharCode.apply(null, units.subarray(i, i + CHUNK));
  }
  return text;
}

// The preview scale for a page whose viewport at scale 1 (own rotation, user unit included) is
// `width` wide.
export function previewScale(width) {
  return Math.min(PREVIEW_MAX_SCALE, PREVIEW_MAX_WIDTH / width);
}

// The renderer page's viewport at the preview scale, in its own rotation: editor space.
export function previewViewport(rendererPage) {
  return rendererPage.getViewport({ scale: previewScale(rendererPage.getViewport({ scale: 1 }).width) });
}

// Where the PDF writer draws a stamp: the bottom-left corner as shown, in user space, the size
// through the same factor (scale times user unit) and the page's rotation counter-clockwise.
export function stampPdfPlacement(record, viewport) {
  const h = stampHeight(record.w);
  const [x, y] = viewport.convertToPdfPoint(record.x, record.y + h);
  const r = viewport.scale * (viewport.userUnit ?? 1);
  return { x, y, width: record.w / r, height: h / r, rotation: viewport.rotation };
}
