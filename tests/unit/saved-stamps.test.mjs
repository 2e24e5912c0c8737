import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { basename } from "node:path";
import { deflateSync } from "node:zlib";
import { test } from "node:test";
import { PDFDocument, PDFHexString, PDFName, PDFNull, PDFNumber, PDFRef, PDFString } from "pdf-lib";
import { encodeStampTag } from "../../editor/stamp-record.js";
import { readSavedStamps } from "../../editor/saved-stamps.js";
import {
  encryptPdf, inkBox, isStampInk, makePdf, objectValue, pageContents, pdfObjects, qpdfCheck, renderPage, streamData,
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

// Page 1 draws an image with a soft mask, /Im1 of its own resources, by one stamp stream;
// page 2 has content of its own. `change` alters the document before it is written; it may
// answer an object that must stay (`stays`) and a q/Q wrapper pair (`pair`).
async function stampedImagePdf(change) {
  const pdf = await PDFDocument.create({ updateMetadata: false });
  const { context } = pdf;
  const imageDict = (ColorSpace) => ({ Type: "XObject", Subtype: "Image", Width: 1, Height: 1, BitsPerComponent: 8, ColorSpace });
  const mask = context.register(context.stream(new Uint8Array([200]), imageDict("DeviceGray")));
  const image = context.register(context.stream(new Uint8Array([12, 66, 158]), { ...imageDict("DeviceRGB"), SMask: mask }));
  const stamp = context.register(context.flateStream(`q 460 0 0 150 35 50 cm ${IMAGE} Do Q\n`, { QARNStampV1: encodeStampTag(record(1)) }));
  const own = (text = "0 g 300 300 50 50 re f\n", dict = {}) => context.register(context.flateStream(text, dict));
  const pages = [1, 2].map(() => pdf.addPage([612, 792]).node);
  pages[0].set(PDFName.of("Contents"), context.obj([own(), stamp]));
  pages[0].set(PDFName.of("Resources"), context.obj({ XObject: { Im1: image } }));
  pages[1].set(PDFName.of("Contents"), context.obj([own()]));
  const { stays, pair } = change?.({ context, pages, stamp, image, own }) ?? {};
  const bytes = await pdf.save({ useObjectStreams: false, addDefaultPage: false });
  return {
    bytes, stamp: stamp.toString(), image: image.toString(), mask: mask.toString(), stays: stays?.toString(), pair: pair?.map(String),
  };
}

const IMAGE = "/Im1";
const DRAW_IMAGE = `q 100 0 0 100 300 500 cm ${IMAGE} Do Q\n`;
const setEntry = (node, key, value) => node.set(PDFName.of(key), value);
const useOnPage1 = ({ context, pages, stamp, own }, ...streams) =>
  setEntry(pages[0], "Contents", context.obj([...streams.map((s) => own(...s)), stamp]));

// Flate data with PNG predictors two bytes a row (each row led by its predictor, 0): read
// without undoing the predictors, the name is cut by the zero bytes.
function predictedData(text) {
  const rows = [];
  for (let i = 0; i < text.length; i += 2) rows.push(0, ...Buffer.from(text.slice(i, i + 2).padEnd(2, " "), "latin1"));
  return deflateSync(Uint8Array.from(rows));
}

// What becomes of the lifted stream, its image (with the soft mask) and page 1's /Im1 entry;
// `drawn`: page 1 still shows the image.
const GONE = { stream: false, image: false, name: false, drawn: false };

const OWN = "0 g 300 300 50 50 re f";

// Lays out page 1's content array, and page 2's when given, from "q" and "Q" (one stream each,
// however often listed), "own" (a new stream of the page's own each time), "stamp" (page 1's
// stamp) and "stamp2" (one for page 2); `streams` replaces the q or Q stream. Answers the pair.
function layOut({ context, pages, stamp, own }, page1, page2, streams = {}) {
  const made = {
    q: streams.q?.(context) ?? own("q\n"),
    Q: streams.Q?.(context) ?? own("Q\n"),
    stamp,
    get stamp2() {
      return context.register(context.flateStream("0 g 1 1 2 2 re f\n", { QARNStampV1: encodeStampTag(record(2)) }));
    },
  };
  const array = (layout) => context.obj(layout.map((name) => (name === "own" ? own() : made[name])));
  setEntry(pages[0], "Contents", array(page1));
  if (page2) setEntry(pages[1], "Contents", array(page2));
  return { pair: [made.q, made.Q] };
}
const WRITER_LAYOUT = ["q", "own", "Q", "stamp"];
const textStream = (text) => (context) => context.register(context.flateStream(text));
// The writer's pair is gone from page 1 and from the file; anything else keeps it (`KEPT`).
const UNWRAPPED = { ...GONE, pages: [[OWN], [OWN]], pair: false };
const KEPT = { ...GONE, pages: [["q", OWN, "Q"], [OWN]], pair: true };

const LIFTED_OBJECT_CASES = [
  ["nothing else uses them", () => {}, GONE],
  ["the stream listed twice on its page: both are lifted", ({ context, pages, stamp }) =>
    setEntry(pages[0], "Contents", context.obj([stamp, stamp])), { ...GONE, records: 2 }],
  ["the image drawn on another page too", ({ context, pages, image, own }) => {
    setEntry(pages[1], "Resources", context.obj({ XObject: { Im7: image } }));
    setEntry(pages[1], "Contents", context.obj([own("q 10 0 0 10 0 0 cm /Im7 Do Q\n")]));
  }, { ...GONE, image: true }],
  ["the stream listed on another page too, where its record does not belong", ({ context, pages, stamp, image }) => {
    setEntry(pages[1], "Resources", context.obj({ XObject: { Im1: image } }));
    setEntry(pages[1], "Contents", context.obj([stamp]));
  }, { ...GONE, stream: true, image: true }],
  ["another content stream of the page draws the name", (parts) => useOnPage1(parts, [DRAW_IMAGE]),
    { stream: false, image: true, name: true, drawn: true }],
  ["another content stream draws it with the name #-escaped", (parts) => useOnPage1(parts, [DRAW_IMAGE.replace("/Im1", "/I#6d#31")]),
    { stream: false, image: true, name: true, drawn: true }],
  ["another content stream draws it, through predictors the library would not undo", (parts) => {
    const { context, pages, stamp } = parts;
    const predicted = context.register(context.stream(predictedData(DRAW_IMAGE),
      { Filter: "FlateDecode", DecodeParms: { Predictor: 12, Columns: 2 } }));
    setEntry(pages[0], "Contents", context.obj([predicted, stamp]));
  }, { stream: false, image: true, name: true, drawn: true }],
  ["a form on the page draws the name", ({ context, pages, image, own, stamp }) => {
    const form = own(DRAW_IMAGE, { Type: "XObject", Subtype: "Form", BBox: [0, 0, 612, 792] });
    setEntry(pages[0], "Resources", context.obj({ XObject: { Im1: image, Fm1: form } }));
    setEntry(pages[0], "Contents", context.obj([own("/Fm1 Do\n"), stamp]));
  }, { stream: false, image: true, name: true, drawn: true }],
  ["the page's resources are held by reference", ({ context, pages, image }) =>
    setEntry(pages[0], "Resources", context.register(context.obj({ XObject: { Im1: image } }))),
  { ...GONE, image: true, name: true }],
  ["another object refers to the stream", ({ context, stamp }) => context.register(context.obj({ Kept: stamp })),
    { ...GONE, stream: true }],
  ["another object refers to the image", ({ context, image }) => context.register(context.obj({ Kept: image })),
    { ...GONE, image: true }],
  ["the stream refers to the document information, which the trailer holds", ({ context, stamp }) => {
    const info = context.register(context.obj({ Title: PDFHexString.fromText("Kept") }));
    context.trailerInfo.Info = info;
    context.lookup(stamp).dict.set(PDFName.of("Source"), info);
    return { stays: info };
  }, GONE],
  ["the writer's q and Q around the page's content: they go too", (parts) => layOut(parts, WRITER_LAYOUT), UNWRAPPED],
  ["the writer's pair with white space around q and Q", (parts) =>
    layOut(parts, WRITER_LAYOUT, undefined, { q: textStream(" \r\nq\t"), Q: textStream("\0Q \n\f") }), UNWRAPPED],
  ["the writer's pair around nothing, on a page that held only stamps", (parts) => layOut(parts, ["q", "Q", "stamp"]),
    { ...UNWRAPPED, pages: [[], [OWN]] }],
  ["the pair on another stamped page too: both pages lose it", (parts) =>
    layOut(parts, WRITER_LAYOUT, ["q", "own", "Q", "stamp2"]), { ...UNWRAPPED, records: 2 }],
  ["the pair on another page that carried no stamp: that page and the file keep it", (parts) =>
    layOut(parts, WRITER_LAYOUT, ["q", "own", "Q"]), { ...UNWRAPPED, pages: [[OWN], ["q", OWN, "Q"]], pair: true }],
  ["nested pairs: one comes off at each reading", (parts) => layOut(parts, ["q", "q", "own", "Q", "Q", "stamp"]), KEPT],
  ["a stamp inside the pair: another layout", (parts) => layOut(parts, ["q", "own", "stamp", "Q"]), KEPT],
  ["content after the stamp: another layout", (parts) => layOut(parts, [...WRITER_LAYOUT, "own"]),
    { ...KEPT, pages: [["q", OWN, "Q", OWN], [OWN]] }],
  ["a first stream that does more than q", (parts) => layOut(parts, WRITER_LAYOUT, undefined, { q: textStream("q 1 0 0 1 5 5 cm\n") }),
    { ...KEPT, pages: [["q 1 0 0 1 5 5 cm", OWN, "Q"], [OWN]] }],
  ["q and Q the other way round", (parts) => layOut(parts, WRITER_LAYOUT, undefined, { q: textStream("Q\n"), Q: textStream("q\n") }),
    { ...KEPT, pages: [["Q", OWN, "q"], [OWN]] }],
  ["the q stream through predictors the library would not undo", (parts) => layOut(parts, WRITER_LAYOUT, undefined, {
    q: (context) => context.register(context.stream(predictedData("q\n"), { Filter: "FlateDecode", DecodeParms: { Predictor: 12, Columns: 2 } })),
  }), { ...KEPT, image: true, name: true }],
  ["the content array held by reference, for page 1 alone", (parts) => {
    const answer = layOut(parts, WRITER_LAYOUT);
    setEntry(parts.pages[0], "Contents", parts.context.register(parts.pages[0].get(PDFName.of("Contents"))));
    return answer;
  }, UNWRAPPED],
  ["the content array held by reference, shared with page 2", (parts) => {
    const answer = layOut(parts, WRITER_LAYOUT);
    const shared = parts.context.register(parts.pages[0].get(PDFName.of("Contents")));
    for (const node of parts.pages) setEntry(node, "Contents", shared);
    return answer;
  }, { ...KEPT, pages: [["q", OWN, "Q"], ["q", OWN, "Q"]] }],
];

const pageTexts = (bytes) =>
  pageContents(bytes).map(({ contents }) => contents.map((ref) => streamData(bytes, ref).toString("latin1").trim()));

test("a lifted stream and the image it drew leave the file, unless anything else may use them", async (t) => {
  for (const [name, change, expected] of LIFTED_OBJECT_CASES) {
    await t.test(name, async () => {
      const { bytes, ...refs } = await stampedImagePdf(change);
      const { data, records } = await read(bytes);
      assert.equal(records.length, expected.records ?? 1);
      const check = qpdfCheck(data);
      assert.ok(check.ok, check.output);
      const objects = pdfObjects(data);
      // qpdf lists an object that is referred to but missing as null.
      const holds = (ref) => objects[ref] !== undefined && objects[ref].value !== null;
      const resolve = (value) => (typeof value === "string" ? objectValue(objects[value]) : value);
      const resources = resolve(objectValue(objects[pageContents(data)[0].object])["/Resources"]);
      assert.deepEqual({
        stream: holds(refs.stamp),
        image: holds(refs.image),
        name: IMAGE in resolve(resources["/XObject"]),
        drawn: inkBox(renderPage(data, 1), isStampInk) !== null,
      }, { stream: expected.stream, image: expected.image, name: expected.name, drawn: expected.drawn });
      assert.equal(holds(refs.mask), expected.image, "the soft mask goes with its image");
      if (refs.stays) assert.ok(holds(refs.stays), `${refs.stays} stays`);
      if (expected.pages) assert.deepEqual(pageTexts(data), expected.pages);
      if (refs.pair) assert.deepEqual(refs.pair.map(holds), [expected.pair, expected.pair], "the q and Q streams");
    });
  }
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
