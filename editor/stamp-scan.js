// A quick look at a file's raw bytes that tells whether it can carry a stamp tag at all, so that
// the common case, a document no stamp was ever saved into, is opened without a full parse.
//
// A tag is the name QARNStampV1 as a dictionary key: in a stream's dictionary, which always
// stands in the file itself, or in a plain dictionary, which may also stand inside an object
// stream's compressed data. A name may spell any of its characters as a #-escape. The answer
// errs only one way: "may carry" whenever the look cannot be sure (an object stream it cannot
// decompress, a dictionary it cannot read), and then the full parse decides.
import { STAMP_TAG_KEY } from "./stamp-record.js";

const SLASH = 0x2f;
const HASH = 0x23;
const TAG = codes(STAMP_TAG_KEY);
const OBJECT_STREAM = codes("ObjStm");
const STREAM = codes("stream");
const ENDSTREAM = codes("endstream");
// How far back from its /Type a stream dictionary is searched for its opening `<<`.
const DICT_LOOKBACK = 4096;

const UNSURE = Symbol("unsure");
const INFLATE_BATCH = 8;

const WHITE_SPACE = new Uint8Array(256);
for (const c of [0x00, 0x09, 0x0a, 0x0c, 0x0d, 0x20]) WHITE_SPACE[c] = 1;
const DELIMITER = new Uint8Array(256);
for (const c of "()<>[]{}/%") DELIMITER[c.charCodeAt(0)] = 1;

function codes(text) {
  return [...text].map((c) => c.charCodeAt(0));
}

// True when `bytes` may hold a stamp tag; false only when they surely hold none.
export async function mayCarryStampTag(bytes) {
  const names = [];
  if (findNames(bytes, names)) return true;
  const seen = new Set();
  const streams = [];
  for (const at of names) {
    const data = objectStreamData(bytes, at, seen);
    if (data === UNSURE) return true;
    if (data !== null) streams.push(data);
  }
  // A few decompressions at a time: one by one, most of the time goes to waiting on the stream.
  for (let i = 0; i < streams.length; i += INFLATE_BATCH) {
    const batch = streams.slice(i, i + INFLATE_BATCH).map(async ({ bytes: data, compressed }) => {
      try {
        // A name ObjStm in there may be the type that a later stream's dictionary refers to:
        // that stream's data would be parsed too, unseen here.
        const nested = [];
        return findNames(compressed ? await inflate(data) : data, nested) || nested.length > 0;
      } catch {
        return true;
      }
    });
    if ((await Promise.all(batch)).includes(true)) return true;
  }
  return false;
}

// True when the tag name occurs in `bytes`; the places of every name ObjStm go to
// `objectStreams` when it is given.
function findNames(bytes, objectStreams) {
  for (let at = bytes.indexOf(SLASH); at !== -1; at = bytes.indexOf(SLASH, at + 1)) {
    if (nameIs(bytes, at + 1, TAG)) return true;
    if (objectStreams && nameIs(bytes, at + 1, OBJECT_STREAM)) objectStreams.push(at);
  }
  return false;
}

// Whether the name whose characters begin at `start` reads `target` once its #-escapes are
// decoded (in either letter case, which is wider than the parser; wider only costs time).
function nameIs(bytes, start, target) {
  let i = start;
  let k = 0;
  while (i < bytes.length) {
    let c = bytes[i];
    if (WHITE_SPACE[c] || DELIMITER[c]) break;
    const escaped = c === HASH ? hexByte(bytes, i + 1) : -1;
    if (escaped >= 0) {
      c = escaped;
      i += 3;
    } else {
      i += 1;
    }
    if (k === target.length || c !== target[k]) return false;
    k += 1;
  }
  return k === target.length;
}

// The name whose characters begin at `start`, #-escapes decoded (one character a byte), and
// where it ends.
function readNameAt(bytes, start) {
  let name = "";
  let i = start;
  while (i < bytes.length) {
    const c = bytes[i];
    if (WHITE_SPACE[c] || DELIMITER[c]) break;
    const escaped = c === HASH ? hexByte(bytes, i + 1) : -1;
    name += String.fromCharCode(escaped >= 0 ? escaped : c);
    i += escaped >= 0 ? 3 : 1;
  }
  return { name, end: i };
}

// Every name that `bytes` (a content stream's data) may use, each decoded as above: whatever
// follows a slash, wherever it stands, so also names inside strings, comments or inline image
// data. The set is never short of a name the stream uses; a name too many only keeps a
// resource that could have gone.
export function mentionedNames(bytes) {
  const names = new Set();
  for (let at = bytes.indexOf(SLASH); at !== -1; at = bytes.indexOf(SLASH, at + 1)) {
    names.add(readNameAt(bytes, at + 1).name);
  }
  return names;
}

// Whether `bytes` (a content stream's data) hold the one-letter `operator` and white space only.
export function isLoneOperator(bytes, operator) {
  const code = operator.charCodeAt(0);
  let seen = false;
  for (const c of bytes) {
    if (WHITE_SPACE[c]) continue;
    if (c !== code || seen) return false;
    seen = true;
  }
  return seen;
}

function hexByte(bytes, at) {
  if (at + 1 >= bytes.length) return -1;
  const high = hexDigit(bytes[at]);
  const low = hexDigit(bytes[at + 1]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

function hexDigit(c) {
  if (c >= 0x30 && c <= 0x39) return c - 0x30;
  const lower = c | 0x20;
  if (lower >= 0x61 && lower <= 0x66) return lower - 0x61 + 10;
  return -1;
}

// The data of the object stream whose dictionary holds the name ObjStm at `nameAt`:
// `{ bytes, compressed }`, null when that name does not make an object stream's type (or that
// stream was already seen), or UNSURE.
function objectStreamData(bytes, nameAt, seen) {
  const open = dictionaryStart(bytes, nameAt);
  if (open < 0) return UNSURE;
  if (seen.has(open)) return null;
  seen.add(open);
  const reader = new Reader(bytes, open);
  let dict;
  try {
    dict = reader.readObject();
  } catch {
    return UNSURE;
  }
  // A name ObjStm outside any dictionary might be a type given by reference.
  if (reader.at <= nameAt) return UNSURE;
  const type = dict.get("Type");
  if (type?.kind === "ref") return UNSURE;
  if (type?.kind !== "name" || type.value !== "ObjStm") return null;
  reader.skipWhiteSpaceAndComments();
  if (!reader.skipBytes(STREAM)) return null;
  const start = reader.skipStreamLineEnd();

  const filter = dict.get("Filter");
  const parms = dict.get("DecodeParms");
  if (parms && parms.kind !== "null") return UNSURE;
  let compressed;
  if (!filter || filter.kind === "null") compressed = false;
  else if (isFlate(filter)) compressed = true;
  else if (filter.kind === "array" && filter.items.length === 1 && isFlate(filter.items[0])) compressed = true;
  else return UNSURE;

  const end = streamEnd(bytes, start, dict.get("Length"));
  if (end < 0) return UNSURE;
  return { bytes: bytes.subarray(start, end), compressed };
}

function isFlate(object) {
  return object.kind === "name" && object.value === "FlateDecode";
}

// Where the data that begins at `start` ends: at its /Length when a direct length lands on
// `endstream`, else before the end-of-line in front of the first `endstream`; -1 when unsure.
function streamEnd(bytes, start, length) {
  if (length?.kind === "number" && Number.isInteger(length.value) && length.value >= 0) {
    const reader = new Reader(bytes, start + length.value);
    if (reader.at <= bytes.length) {
      reader.skipWhiteSpaceAndComments();
      if (reader.skipBytes(ENDSTREAM)) return start + length.value;
    }
  }
  const keyword = indexOfBytes(bytes, ENDSTREAM, start);
  if (keyword < 0) return -1;
  // A `stream` keyword before it would make the parser look for a later `endstream`.
  const nested = indexOfBytes(bytes, STREAM, start);
  if (nested >= 0 && nested < keyword) return -1;
  let end = keyword;
  if (bytes[end - 1] === 0x0a && bytes[end - 2] === 0x0d) end -= 2;
  else if (bytes[end - 1] === 0x0a || bytes[end - 1] === 0x0d) end -= 1;
  return Math.max(end, start);
}

function indexOfBytes(bytes, pattern, from) {
  for (let at = bytes.indexOf(pattern[0], from); at !== -1; at = bytes.indexOf(pattern[0], at + 1)) {
    let k = 1;
    while (k < pattern.length && bytes[at + k] === pattern[k]) k += 1;
    if (k === pattern.length) return at;
  }
  return -1;
}

// The `<<` that opens the dictionary around `at`, found by walking back over nested
// dictionaries; -1 when it is not found near enough or strings stand in the way.
function dictionaryStart(bytes, at) {
  let depth = 0;
  const limit = Math.max(0, at - DICT_LOOKBACK);
  for (let i = at - 1; i > limit; i -= 1) {
    const c = bytes[i];
    if (c === 0x28 || c === 0x29) return -1;
    if (c === 0x3c && bytes[i - 1] === 0x3c) {
      if (depth === 0) return i - 1;
      depth -= 1;
      i -= 1;
    } else if (c === 0x3e && bytes[i - 1] === 0x3e) {
      depth += 1;
      i -= 1;
    }
  }
  return -1;
}

function inflate(data) {
  const stream = new Blob([data]).stream().pipeThrough(new DecompressionStream("deflate"));
  return new Response(stream).arrayBuffer().then((buffer) => new Uint8Array(buffer));
}

// Just enough of the PDF object syntax to read a stream dictionary. Throws on anything else.
class Reader {
  constructor(bytes, at) {
    this.bytes = bytes;
    this.at = at;
  }

  skipWhiteSpaceAndComments() {
    const { bytes } = this;
    while (this.at < bytes.length) {
      if (WHITE_SPACE[bytes[this.at]]) {
        this.at += 1;
      } else if (bytes[this.at] === 0x25) {
        while (this.at < bytes.length && bytes[this.at] !== 0x0a && bytes[this.at] !== 0x0d) this.at += 1;
      } else {
        break;
      }
    }
  }

  skipBytes(pattern) {
    for (let k = 0; k < pattern.length; k += 1) {
      if (this.bytes[this.at + k] !== pattern[k]) return false;
    }
    this.at += pattern.length;
    return true;
  }

  // Behind the `stream` keyword: the end-of-line that the parser takes as part of it.
  skipStreamLineEnd() {
    const { bytes } = this;
    if (bytes[this.at] === 0x20 && bytes[this.at + 1] === 0x0d && bytes[this.at + 2] === 0x0a) this.at += 3;
    else if (bytes[this.at] === 0x0d && bytes[this.at + 1] === 0x0a) this.at += 2;
    else if (bytes[this.at] === 0x0d || bytes[this.at] === 0x0a) this.at += 1;
    return this.at;
  }

  readObject() {
    this.skipWhiteSpaceAndComments();
    const { bytes } = this;
    const c = bytes[this.at];
    if (c === 0x3c && bytes[this.at + 1] === 0x3c) return this.readDictionary();
    if (c === 0x3c) return this.skipPast(0x3e, { kind: "string" });
    if (c === 0x28) return this.readLiteralString();
    if (c === 0x2f) return { kind: "name", value: this.readName() };
    if (c === 0x5b) return this.readArray();
    const word = this.readWord();
    if (/^[+-]?(\d+\.?\d*|\.\d+)$/.test(word)) return this.numberOrReference(Number(word), word);
    if (word === "null") return { kind: "null" };
    if (word === "true" || word === "false") return { kind: "boolean" };
    throw new Error(`unexpected ${JSON.stringify(word)}`);
  }

  readDictionary() {
    this.at += 2;
    const entries = new Map();
    for (;;) {
      this.skipWhiteSpaceAndComments();
      if (this.at >= this.bytes.length) throw new Error("unterminated dictionary");
      if (this.bytes[this.at] === 0x3e && this.bytes[this.at + 1] === 0x3e) {
        this.at += 2;
        return Object.assign(entries, { kind: "dict" });
      }
      if (this.bytes[this.at] !== 0x2f) throw new Error("dictionary key expected");
      const key = this.readName();
      entries.set(key, this.readObject());
    }
  }

  readArray() {
    this.at += 1;
    const items = [];
    for (;;) {
      this.skipWhiteSpaceAndComments();
      if (this.at >= this.bytes.length) throw new Error("unterminated array");
      if (this.bytes[this.at] === 0x5d) {
        this.at += 1;
        return { kind: "array", items };
      }
      items.push(this.readObject());
    }
  }

  readName() {
    const { name, end } = readNameAt(this.bytes, this.at + 1);
    this.at = end;
    return name;
  }

  readLiteralString() {
    let depth = 0;
    while (this.at < this.bytes.length) {
      const c = this.bytes[this.at];
      this.at += c === 0x5c ? 2 : 1;
      if (c === 0x28) depth += 1;
      else if (c === 0x29 && --depth === 0) return { kind: "string" };
    }
    throw new Error("unterminated string");
  }

  skipPast(byte, object) {
    const end = this.bytes.indexOf(byte, this.at);
    if (end < 0) throw new Error("unterminated string");
    this.at = end + 1;
    return object;
  }

  readWord() {
    const start = this.at;
    while (this.at < this.bytes.length && !WHITE_SPACE[this.bytes[this.at]] && !DELIMITER[this.bytes[this.at]]) {
      this.at += 1;
    }
    if (this.at === start || this.at - start > 64) throw new Error("unexpected token");
    return String.fromCharCode(...this.bytes.subarray(start, this.at));
  }

  // `12 0 R` is a reference; a lone number is a number.
  numberOrReference(value, word) {
    const back = this.at;
    if (/^\d+$/.test(word)) {
      this.skipWhiteSpaceAndComments();
      const generation = this.at < this.bytes.length && !DELIMITER[this.bytes[this.at]] ? this.readWord() : "";
      if (/^\d+$/.test(generation)) {
        this.skipWhiteSpaceAndComments();
        if (this.bytes[this.at] === 0x52 && (this.at + 1 >= this.bytes.length || WHITE_SPACE[this.bytes[this.at + 1]] || DELIMITER[this.bytes[this.at + 1]])) {
          this.at += 1;
          return { kind: "ref" };
        }
      }
    }
    this.at = back;
    return { kind: "number", value };
  }
}
