import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { basename } from "node:path";
import { test } from "node:test";
import { PDFHexString, PDFName, PDFNull, PDFNumber, PDFRef, PDFString } from "pdf-lib";
import { encodeStampTag } from "../../editor/stamp-record.js";
import { readSavedStamps } from "../../editor/saved-stamps.js";
import {
  encryptPdf, inkBox, isStampInk, makePdf, objectValue, pageContents, pdfObjects, qpdfCheck, renderPage,
} from "../support/pdf-tools.mjs";
import {
  ONE_PAGE, assertFastPathAgrees, committedPdfs, handWrittenPdf, indirectLengthPdf, lilypondPdfs,
  objectStreamData, readPdf, record, reusedNumberPdf, streamBody, taggedPdf,
} from "../support/pdf-fixtures.mjs";

// Every document read here, for the differential test at the end.
const documentsRead = [];

// Reads `bytes` and checks that the caller's array came through unchanged.
async function read(bytes) {
  documentsRead.push(bytes);
  const before = bytes.slice();
  const result = await readSavedStamps(bytes);
  assert.deepEqual(bytes, before, "the input bytes are unchanged");
  return result;
}

const contentsOf = (bytes) => pageContents(bytes).map((page) => page.contents);

async function assertUntouched(bytes) {
  const result = await read(bytes);
  assert.equal(result.data, bytes, "the very input array comes back");
  assert.deepEqual(result.records, []);
}

test("a document without saved stamps comes back as it is", async () => {
  await assertUntouched(await taggedPdf([["page"], ["page", "page"]]));
  await assertUntouched(await taggedPdf([{ single: "page" }]));
});

test("three stamps on two pages are lifted in page and content order", async () => {
  const [a, b, c] = [record(1, { x: 1 }), record(1, { x: 2 }), record(2, { x: 3 })];
  const bytes = await taggedPdf([["page", { stamp: a }, { stamp: b }], [{ stamp: c }, "page"]]);
  const [[page1Kept, liftedA, liftedB], [liftedC, page2Kept]] = contentsOf(bytes);
  for (const page of [1, 2]) assert.ok(inkBox(renderPage(bytes, page), isStampInk), "the stamps are drawn");
  const { data, records } = await read(bytes);

  assert.deepEqual(records, [a, b, c]);
  assert.ok(qpdfCheck(data).ok, qpdfCheck(data).output);
  assert.deepEqual(contentsOf(data), [[page1Kept], [page2Kept]]);
  const objects = pdfObjects(data);
  for (const ref of [liftedA, liftedB, liftedC]) assert.equal(objects[ref], undefined, `${ref} leaves the file`);
  for (const page of [1, 2]) assert.equal(inkBox(renderPage(data, page), isStampInk), null, "no stamp drawn");
  await assertUntouched(data);
});

test("a page that held only stamps ends with an empty content array", async () => {
  const { data, records } = await read(await taggedPdf([[{ stamp: record(1) }, { stamp: record(1) }]]));
  assert.equal(records.length, 2);
  assert.deepEqual(contentsOf(data), [[]]);
  assert.ok(qpdfCheck(data).ok);
});

test("the same stamp listed twice, and two equal records, give two stamps each", async () => {
  const same = await read(await taggedPdf([[{ stamp: record(1) }, "page", { again: 0 }]]));
  assert.deepEqual(same.records, [record(1), record(1)]);
  assert.equal(contentsOf(same.data)[0].length, 1);
  const equal = await read(await taggedPdf([[{ stamp: record(1) }, { stamp: record(1) }]]));
  assert.deepEqual(equal.records, [record(1), record(1)]);
});

test("a record comes back as stored, further keys and key order included", async () => {
  const stored = { note: "kept", version: 1, page: 1, x: 0, y: 0.5, w: 10000,
    values: { approver: "", until: "2024-13-45", authorized: "0000-00-00", extra: [1] } };
  const { records } = await read(await taggedPdf([[{ stamp: stored }]]));
  assert.deepEqual(records, [stored]);
  assert.deepEqual(Object.keys(records[0]), Object.keys(stored));
  assert.deepEqual(Object.keys(records[0].values), Object.keys(stored.values));
});

test("a dictionary in the content array that carries a valid tag is lifted like a stream", async (t) => {
  for (const objectStreams of [false, true]) {
    await t.test(objectStreams ? "packed into an object stream" : "as a top-level object", async () => {
      const bytes = await taggedPdf([["page", { stamp: record(1), dict: true }]], { objectStreams });
      const { data, records } = await read(bytes);
      assert.deepEqual(records, [record(1)]);
      assert.deepEqual(contentsOf(data), [contentsOf(bytes)[0].slice(0, 1)]);
    });
  }
});

test("a tag whose key is written with #-escapes is read, also inside an object stream", async () => {
  const tag = encodeStampTag(record(1)).toString();
  const drawing = "0 0 1 rg 20 20 100 40 re f\n";
  const stream = objectStreamData([[6, `<< /QARN#53tamp#56#31 ${tag} >>`]]);
  const bytes = handWrittenPdf([{
    objects: [
      ...ONE_PAGE.slice(0, 2),
      [3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 5 0 R 6 0 R] >>"],
      [4, 0, streamBody(`/Length ${drawing.length}`, drawing)],
      [5, 0, streamBody(`/Length ${drawing.length} /#51ARNStampV1 ${tag}`, drawing)],
      [7, 0, streamBody(`/Type /ObjStm /N 1 /First ${stream.first} /Length ${stream.data.length} /Filter /FlateDecode`, `${stream.data}\n`)],
    ],
    trailer: "/Root 1 0 R",
  }]);
  const { data, records } = await read(bytes);
  assert.deepEqual(records, [record(1), record(1)]);
  assert.deepEqual(contentsOf(data), [["4 0 R"]]);
});

// Entries that are no valid saved stamp: each stays where it was, drawn, and yields nothing.
const NOT_LIFTED = [
  ["a record naming another page", { stamp: record(2) }],
  ["a record of width 0", { stamp: record(1, { w: 0 }) }],
  ["a record of version 2", { stamp: record(1, { version: 2 }) }],
  ["a null tag", { tag: () => PDFNull }],
  ["a tag that is a number", { tag: () => PDFNumber.of(1) }],
  ["a tag that is a name", { tag: () => PDFName.of("Stamp") }],
  ["a tag that is a dictionary", { tag: (context) => context.obj({ page: 1 }) }],
  ["a tag that refers to a string", { tag: (context) => context.register(encodeStampTag(record(1))) }],
  ["a tag whose text is not JSON", { tag: () => PDFHexString.fromText("{version:1}") }],
  ["a literal string that is not JSON", { tag: () => PDFString.of("not json") }],
];

test("entries that carry no valid record stay drawn and are not reported", async (t) => {
  for (const [name, entry] of NOT_LIFTED) {
    await t.test(name, async () => {
      // On page 1 after the page's own content, followed by a valid stamp that makes a rewrite.
      const bytes = await taggedPdf([["page", entry, { stamp: record(1) }]]);
      const [own, kept] = contentsOf(bytes)[0];
      const { data, records } = await read(bytes);
      assert.deepEqual(records, [record(1)]);
      assert.deepEqual(contentsOf(data), [[own, kept]]);
      // Alone, it leaves the document untouched.
      await assertUntouched(await taggedPdf([["page", entry]]));
    });
  }
});

test("a record found on a page other than its own stays there through every later read", async () => {
  const bytes = await taggedPdf([["page"], ["page"], ["page", { stamp: record(2) }, { stamp: record(3) }]]);
  const { data, records } = await read(bytes);
  assert.deepEqual(records, [record(3)]);
  assert.equal(contentsOf(data)[2].length, 2);
  await assertUntouched(data);
});

test("an indirect content array is read; entries that refer to nothing or are no stream stay", async () => {
  const stamp = (context, page) =>
    context.register(context.flateStream("0 0 1 rg 20 20 100 40 re f\n", { QARNStampV1: encodeStampTag(record(page)) }));
  const bytes = await taggedPdf([
    ["page", { ref: () => PDFRef.of(999) }, { ref: (context) => context.obj(5) },
      { ref: (context) => context.register(context.obj([1])) }, { stamp: record(1) }],
    { single: { ref: (context) => context.register(context.obj([stamp(context, 2)])) } },
    { single: { ref: () => PDFRef.of(998) } },
    { single: { ref: (context) => stamp(context, 4) } },
  ]);
  const contents = (data) => {
    const objects = pdfObjects(data);
    return pageContents(data).map(({ object }) => {
      const value = objectValue(objects[object])["/Contents"];
      return typeof value === "string" && objects[value] ? [value, objectValue(objects[value])] : value;
    });
  };
  const [[own, dangling, number, array], indirect, missing, single] = contents(bytes);
  const { data, records } = await read(bytes);
  assert.deepEqual(records, [record(1), record(2)]);
  assert.deepEqual(contents(data), [[own, dangling, number, array], [indirect[0], []], missing, single]);
});

test("a tagged single content stream is never inspected", async () => {
  await assertUntouched(await taggedPdf([{ single: { stamp: record(1) } }]));
});

test("an encrypted document comes back untouched, with or without a password", async () => {
  const stamped = await taggedPdf([["page", { stamp: record(1) }]], { objectStreams: false });
  await assertUntouched(encryptPdf(stamped));
  await assertUntouched(encryptPdf(stamped, { userPassword: "secret" }));
});

test("bytes that the library cannot parse come back untouched", async (t) => {
  const stamped = await taggedPdf([["page", { stamp: record(1) }]], { objectStreams: false });
  const cases = [
    ["no PDF at all", new TextEncoder().encode("/QARNStampV1 <FEFF007B007D> is all there is")],
    ["empty", new Uint8Array()],
    ["cut inside the header", stamped.slice(0, 6)],
  ];
  for (const [name, bytes] of cases) await t.test(name, () => assertUntouched(bytes));
});

test("damage that the parser recovers from is read like any document", async (t) => {
  const stamped = await taggedPdf([["page", { stamp: record(1) }]], { objectStreams: false });
  const text = Buffer.from(stamped).toString("latin1");
  const xref = text.lastIndexOf("\nxref\n");
  const cases = [
    // Objects are read in file order, so a wrong cross-reference table does not matter.
    ["a damaged cross-reference table", text.slice(0, xref) + text.slice(xref).replace(/\d{10} 00000 n/g, "0000099999 00000 n")],
    // The catalog is found by its type when the trailer is lost.
    ["a file cut after its last object", text.slice(0, xref + 1)],
  ];
  for (const [name, damaged] of cases) {
    await t.test(name, async () => {
      const { data, records } = await read(new Uint8Array(Buffer.from(damaged, "latin1")));
      assert.deepEqual(records, [record(1)]);
      assert.ok(qpdfCheck(data).ok, qpdfCheck(data).output);
    });
  }
});

test("a stamped file cut anywhere is read as far as it parses, or refused for a lost catalog", async () => {
  const stamped = await taggedPdf([["page", { stamp: record(1) }], [{ stamp: record(2) }]], { objectStreams: false });
  for (let length = 0; length < stamped.length; length += 97) {
    const cut = stamped.slice(0, length);
    documentsRead.push(cut);
    const before = cut.slice();
    const outcome = await readSavedStamps(cut).then((value) => ({ value }), (error) => ({ error }));
    assert.deepEqual(cut, before, "the input bytes are unchanged");
    if (outcome.error) {
      assert.ok(outcome.error instanceof Error, `cut at ${length}: ${outcome.error}`);
    } else if (outcome.value.data !== cut) {
      assert.ok(outcome.value.records.length > 0);
      assert.ok(qpdfCheck(outcome.value.data).status !== 2, `cut at ${length}: the new file opens`);
    }
  }
});

test("a document whose pages cannot be walked fails with the library's error, if it has a tag", async (t) => {
  const tagged = [9, 0, streamBody(`/Length 0 /QARNStampV1 ${encodeStampTag(record(1))}`, "")];
  const cases = [
    ["a catalog without a page tree", [[1, 0, "<< /Type /Catalog >>"], tagged], "/Root 1 0 R", /PDFDict/],
    ["a page tree without kids", [[1, 0, "<< /Type /Catalog /Pages 2 0 R >>"], [2, 0, "<< /Type /Pages /Count 0 >>"], tagged], "/Root 1 0 R", /PDFArray/],
    ["no catalog", [[2, 0, "<< /Type /Pages /Kids [] /Count 0 >>"], tagged], "", /Pages/],
  ];
  for (const [name, objects, trailer, message] of cases) {
    await t.test(name, async () => {
      const bytes = handWrittenPdf([{ objects, trailer }]);
      const before = bytes.slice();
      await assert.rejects(readSavedStamps(bytes), { message });
      assert.deepEqual(bytes, before);
      documentsRead.push(bytes);
      // Without a tag anywhere the parse is skipped: the renderer gets the bytes and decides.
      await assertUntouched(handWrittenPdf([{ objects: objects.filter((o) => o !== tagged), trailer }]));
    });
  }
});

// Documents the other tests have: the load settings' hand-written files, the writer's fixture
// documents, committed fixtures and the real documents the system brings.
async function otherDocuments() {
  const documents = [
    ["stream ending in a line feed", indirectLengthPdf("0 g 0 0 10 10 re f\n")],
    ["number reused under a new generation", reusedNumberPdf()],
    ["the writer's fixture", await makePdf({ pages: [{}, { rotate: 90, contents: ["q", "Q"] }, { contents: null }] })],
    ["the writer's fixture with a form", await makePdf({ form: true, info: { Title: "T" }, id: ["AB", "CD"] })],
  ];
  for (const path of [...committedPdfs(), ...lilypondPdfs(), ...OTHER_REAL_PDFS]) {
    if (existsSync(path)) documents.push([basename(path), readPdf(path)]);
  }
  return documents;
}

// Made by pdfTeX, with object streams.
const OTHER_REAL_PDFS = [
  "/usr/share/doc/libtasn1-doc/libtasn1.pdf",
  "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf",
];

test("the quick look gives the full parse's answer on every document the tests have", async (t) => {
  const documents = [...documentsRead.map((bytes, i) => [`read above, #${i + 1}`, bytes]), ...(await otherDocuments())];
  const handedOn = [];
  for (const [name, bytes] of documents) {
    if ((await assertFastPathAgrees(bytes)) === "renderer") handedOn.push(name);
  }
  t.diagnostic(`${documents.length} documents; handed to the renderer instead of failing: ${handedOn.join(", ") || "none"}`);
});
