// Lifting the stamps that an earlier save left in a file back out of it: every content stream
// (or dictionary) of a page's content array whose tag holds a valid record is taken off that
// page, and its record comes back for editing. Stamps without a valid record stay drawn.
//
// pdf-lib writes every object it holds, and the next save draws each lifted stamp anew, so a
// lifted stream and the image it drew leave the file too (else a file grows by its stamps at
// every reopen and save), but only where nothing else may still use them. So does the q/Q pair
// that the writer wrapped around a stamped page's earlier content: the next save wraps it anew.
import { PDFArray, PDFDict, PDFName, PDFRawStream, PDFRef, PDFStream, decodePDFRawStream } from "pdf-lib";
import { loadPdf, savePdf } from "./pdf-io.js";
import { STAMP_TAG_KEY, decodeStampTag, isValidStampRecord } from "./stamp-record.js";
import { isLoneOperator, mayCarryStampTag, mentionedNames } from "./stamp-scan.js";

const CONTENTS = PDFName.of("Contents");
const RESOURCES = PDFName.of("Resources");
const XOBJECT = PDFName.of("XObject");
const SUBTYPE = PDFName.of("Subtype");
const IMAGE = PDFName.of("Image");
const DECODE_PARMS = PDFName.of("DecodeParms");

// Resolves to `{ data, records }`: the cleaned bytes (the input array itself when nothing was
// lifted) and the lifted records in page order and content-array order. A file whose bytes
// surely hold no tag skips the parse.
export async function readSavedStamps(bytes) {
  if (!(await mayCarryStampTag(bytes))) return { data: bytes, records: [] };
  return liftSavedStamps(bytes);
}

// The same answer by a full parse, whatever the bytes hold.
export async function liftSavedStamps(bytes) {
  let pdf;
  try {
    pdf = await loadPdf(bytes);
  } catch {
    // Not parsable (encrypted, no PDF, beyond repair): the renderer decides what to show.
    return { data: bytes, records: [] };
  }
  const { context } = pdf;
  const tagKey = PDFName.of(STAMP_TAG_KEY);
  const records = [];
  const liftedPages = [];
  const pages = pdf.getPages();
  const sharedArrays = sharedContentArrays(pages);
  pages.forEach((page, index) => {
    const contents = page.node.lookup(CONTENTS);
    if (!(contents instanceof PDFArray)) return;
    const { lifted, firstAt } = liftFromArray(context, contents, tagKey, index + 1, records);
    if (lifted.length === 0) return;
    const shared = sharedArrays.has(page.node.get(CONTENTS));
    liftedPages.push({ node: page.node, contents, lifted, firstAt, shared });
  });
  if (records.length === 0) return { data: bytes, records };
  dropLiftedObjects(context, liftedPages);
  return { data: await savePdf(pdf), records };
}

// The references of content arrays that more than one page holds.
function sharedContentArrays(pages) {
  const seen = new Set();
  const shared = new Set();
  for (const { node } of pages) {
    const contents = node.get(CONTENTS);
    if (!(contents instanceof PDFRef)) continue;
    if (seen.has(contents)) shared.add(contents);
    seen.add(contents);
  }
  return shared;
}

// Takes the entries with a valid record out of `contents`; answers the entries taken and the
// index of the first one.
function liftFromArray(context, contents, tagKey, pageNumber, records) {
  const lifted = [];
  let firstAt;
  let index = 0;
  while (index < contents.size()) {
    const entry = contents.get(index);
    const record = taggedRecord(context.lookup(entry), tagKey, pageNumber);
    if (record === undefined) {
      index += 1;
    } else {
      records.push(record);
      lifted.push(entry);
      firstAt ??= index;
      contents.remove(index); // the next entry moves into this index
    }
  }
  return { lifted, firstAt };
}

function taggedRecord(entry, tagKey, pageNumber) {
  const dict = entry instanceof PDFStream ? entry.dict : entry instanceof PDFDict ? entry : undefined;
  const tag = dict?.get(tagKey); // stored directly: a reference is no tag
  if (tag === undefined) return undefined;
  const value = decodeStampTag(tag);
  return isValidStampRecord(value, pageNumber) ? value : undefined;
}

// Deletes the lifted streams, the wrappers taken off their pages, and the images the lifted
// streams drew that their page no longer draws, with what only they refer to, from the context:
// each one that no remaining object refers to.
function dropLiftedObjects(context, liftedPages) {
  const namesOf = streamNamesCache();
  const candidates = [];
  for (const page of liftedPages) {
    const { node, contents, lifted } = page;
    candidates.push(...lifted.filter((entry) => entry instanceof PDFRef));
    candidates.push(...unwrap(context, page));
    candidates.push(...dropUndrawnImages(context, node, contents, lifted, namesOf));
  }
  for (const ref of unreferenced(context, candidates)) context.delete(ref);
}

// The writer leaves a stamped page as [q, earlier content..., Q, stamps...], and every save
// would nest the earlier content one level deeper. When the page's remaining array is that
// layout with the stamps lifted, the first and last entries leave it; an empty middle is the
// array of a page that held only stamps. Answers the two entries taken. An array that other
// pages hold too, or data that cannot be read for sure, keeps them.
function unwrap(context, { contents, firstAt, shared }) {
  const last = contents.size() - 1;
  if (shared || last < 1 || firstAt !== last + 1) return [];
  const open = contents.get(0);
  const close = contents.get(last);
  if (!isLoneOperatorStream(context.lookup(open), "q") || !isLoneOperatorStream(context.lookup(close), "Q")) return [];
  contents.remove(last);
  contents.remove(0);
  return [open, close].filter((entry) => entry instanceof PDFRef);
}

function isLoneOperatorStream(object, operator) {
  const data = decodedData(object);
  return data !== undefined && isLoneOperator(data, operator);
}

// Removes from the page's resources every image that a lifted entry may have drawn and that
// nothing left on the page may draw; answers the removed images' references. Only a resource
// dictionary and an image dictionary written in the page itself are changed: one held by
// reference or inherited may serve other pages too.
function dropUndrawnImages(context, node, contents, lifted, namesOf) {
  const resources = node.get(RESOURCES);
  const xobjects = resources instanceof PDFDict ? resources.get(XOBJECT) : undefined;
  if (!(xobjects instanceof PDFDict)) return [];
  const liftedNames = new Set();
  for (const entry of lifted) namesOf(context.lookup(entry))?.forEach((name) => liftedNames.add(name));
  const candidates = xobjects.entries().filter(([name, value]) =>
    liftedNames.has(name.decodeText()) && isImage(context.lookup(value)));
  if (candidates.length === 0) return [];
  const used = namesUsedOnPage(context, contents, resources, namesOf);
  if (used === undefined) return [];
  const dropped = candidates.filter(([name]) => !used.has(name.decodeText()));
  for (const [name] of dropped) xobjects.delete(name);
  return dropped.map(([, value]) => value).filter((value) => value instanceof PDFRef);
}

// Every name that the page's remaining content streams or any stream reachable from its
// resources (forms, patterns, glyph procedures) may use; undefined when one of them cannot be
// read, since it may use any.
function namesUsedOnPage(context, contents, resources, namesOf) {
  const used = new Set();
  const streams = contents.asArray().map((entry) => context.lookup(entry)).filter((o) => o instanceof PDFStream);
  streams.push(...streamsBelow(context, resources));
  for (const stream of streams) {
    const names = namesOf(stream);
    if (names === undefined) return undefined;
    names.forEach((name) => used.add(name));
  }
  return used;
}

// The streams reachable from `root` other than images, which draw nothing.
function streamsBelow(context, root) {
  const streams = [];
  const seen = new Set();
  const pending = [root];
  while (pending.length > 0) {
    let object = pending.pop();
    if (object instanceof PDFRef) {
      if (seen.has(object)) continue;
      seen.add(object);
      object = context.lookup(object);
    }
    if (object instanceof PDFStream) {
      if (isImage(object)) continue;
      streams.push(object);
      pending.push(object.dict);
    } else if (object instanceof PDFDict) {
      pending.push(...object.values());
    } else if (object instanceof PDFArray) {
      pending.push(...object.asArray());
    }
  }
  return streams;
}

function isImage(object) {
  return object instanceof PDFStream && object.dict.lookup(SUBTYPE) === IMAGE;
}

// The names a stream's data mentions, or undefined when its data cannot be read for sure; each
// stream is decoded once, however many pages share it.
function streamNamesCache() {
  const cache = new Map();
  return (stream) => {
    if (!(stream instanceof PDFStream)) return new Set();
    if (!cache.has(stream)) cache.set(stream, streamNames(stream));
    return cache.get(stream);
  };
}

function streamNames(stream) {
  const data = decodedData(stream);
  return data === undefined ? undefined : mentionedNames(data);
}

// A stream's data with its filters undone, or undefined when it cannot be read for sure (no
// stream, a filter pdf-lib cannot undo, decode parameters it would ignore, damaged data).
function decodedData(stream) {
  if (!(stream instanceof PDFRawStream) || stream.dict.has(DECODE_PARMS)) return undefined;
  try {
    return decodePDFRawStream(stream).decode();
  } catch {
    return undefined;
  }
}

// Those of `candidates`, and of the objects that they refer to (directly or further on), that
// no object outside them and not the trailer refers to, directly or through others that stay.
function unreferenced(context, candidates) {
  const held = new Set();
  const pending = [...candidates];
  while (pending.length > 0) {
    const ref = pending.pop();
    if (held.has(ref) || !context.lookup(ref)) continue;
    held.add(ref);
    eachRef(context.lookup(ref), (inner) => pending.push(inner));
  }
  const kept = new Set();
  const keep = (ref) => {
    if (held.has(ref) && !kept.has(ref)) {
      kept.add(ref);
      pending.push(ref);
    }
  };
  for (const [ref, object] of context.enumerateIndirectObjects()) if (!held.has(ref)) eachRef(object, keep);
  Object.values(context.trailerInfo).forEach((value) => eachRef(value, keep));
  while (pending.length > 0) eachRef(context.lookup(pending.pop()), keep);
  return [...held].filter((ref) => !kept.has(ref));
}

// Calls `visit` with every reference written in `object` itself (not behind other references).
function eachRef(object, visit) {
  if (object instanceof PDFRef) visit(object);
  else if (object instanceof PDFArray) object.asArray().forEach((item) => eachRef(item, visit));
  else if (object instanceof PDFDict) object.values().forEach((value) => eachRef(value, visit));
  else if (object instanceof PDFStream) eachRef(object.dict, visit);
}
