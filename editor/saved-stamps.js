// Lifting the stamps that an earlier save left in a file back out of it: every content stream
// (or dictionary) of a page's content array whose tag holds a valid record is taken off that
// page, and its record comes back for editing. Stamps without a valid record stay drawn.
import { PDFArray, PDFDict, PDFName, PDFStream } from "pdf-lib";
import { loadPdf, savePdf } from "./pdf-io.js";
import { STAMP_TAG_KEY, decodeStampTag, isValidStampRecord } from "./stamp-record.js";
import { mayCarryStampTag } from "./stamp-scan.js";

const CONTENTS = PDFName.of("Contents");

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
  const tagKey = PDFName.of(STAMP_TAG_KEY);
  const records = [];
  pdf.getPages().forEach((page, index) => {
    const contents = page.node.lookup(CONTENTS);
    if (contents instanceof PDFArray) liftFromArray(pdf.context, contents, tagKey, index + 1, records);
  });
  if (records.length === 0) return { data: bytes, records };
  return { data: await savePdf(pdf), records };
}

function liftFromArray(context, contents, tagKey, pageNumber, records) {
  let index = 0;
  while (index < contents.size()) {
    const record = taggedRecord(context.lookup(contents.get(index)), tagKey, pageNumber);
    if (record === undefined) {
      index += 1;
    } else {
      records.push(record);
      contents.remove(index); // the next entry moves into this index
    }
  }
}

function taggedRecord(entry, tagKey, pageNumber) {
  const dict = entry instanceof PDFStream ? entry.dict : entry instanceof PDFDict ? entry : undefined;
  const tag = dict?.get(tagKey); // stored directly: a reference is no tag
  if (tag === undefined) return undefined;
  const value = decodeStampTag(tag);
  return isValidStampRecord(value, pageNumber) ? value : undefined;
}
