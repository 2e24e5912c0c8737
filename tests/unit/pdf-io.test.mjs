import assert from "node:assert/strict";
import { test } from "node:test";
import { existsSync } from "node:fs";
import { basename } from "node:path";
import { PDFDocument, PDFName, PDFRef } from "pdf-lib";
import { loadPdf, savePdf } from "../../editor/pdf-io.js";
import { liftSavedStamps } from "../../editor/saved-stamps.js";
import {
  encryptPdf, inkBox, makePdf, qpdfCheck, qpdfJson, renderPage, streamData, withObjectStreams,
} from "../support/pdf-tools.mjs";
import {
  ONE_PAGE, handWrittenPdf, indirectLengthPdf, lilypondPdfs, lowerCaseNamesPdf, readPdf, reusedNumberPdf,
  streamBody,
} from "../support/pdf-fixtures.mjs";

const roundTrip = async (bytes) => savePdf(await loadPdf(bytes));

// Every object of the file as qpdf reads it, raw stream data included, by reference text. The
// writer puts every /Length directly into its stream's dictionary, so lengths are left out.
function objectsWithData(bytes) {
  const objects = {};
  const json = qpdfJson(bytes, ["--json-key=qpdf", "--json-stream-data=inline", "--decode-level=none"]);
  for (const [key, object] of Object.entries(json.qpdf[1])) {
    if (key === "trailer") continue;
    if (object.stream) {
      const { ["/Length"]: _length, ...dict } = object.stream.dict;
      objects[key] = { dict, data: object.stream.data };
    } else {
      objects[key] = object.value;
    }
  }
  return objects;
}

// Written again, every object of `original` is there with the same value and data, except the
// `superseded` ones (qpdf lists a number under every generation the file defines it with) and
// the original's object streams and cross-reference streams, which are not written again.
function assertSameObjects(original, written, superseded = []) {
  const before = objectsWithData(original);
  const after = objectsWithData(written);
  for (const [key, object] of Object.entries(before)) {
    if (["/ObjStm", "/XRef"].includes(object.dict?.["/Type"])) continue;
    if (superseded.includes(key)) assert.equal(after[key], undefined, key);
    else assert.deepEqual(after[key], object, key);
  }
}

const checkMessages = (bytes) =>
  qpdfCheck(bytes).output.split("\n")
    .filter((line) => /WARNING|ERROR/i.test(line))
    .map((line) => line.replace(/^.*?\.pdf/, "").replace(/\(offset \d+\)|offset \d+/g, "(offset)"));

test("a stream whose data ends in an end-of-line byte keeps it when its length is indirect", async (t) => {
  const cases = [
    { name: "line feed", data: "0 g 0 0 10 10 re f\n", cut: true },
    { name: "carriage return", data: "0 g 0 0 10 10 re f\r", cut: true },
    { name: "carriage return and line feed", data: "0 g 0 0 10 10 re f\r\n", cut: true },
    { name: "end-of-line outside the data", data: "0 g 0 0 10 10 re f", eol: "\n", cut: false },
  ];
  for (const { name, data, eol = "", cut } of cases) {
    await t.test(name, async () => {
      const bytes = indirectLengthPdf(data, eol);
      assert.ok(qpdfCheck(bytes).ok, "the fixture itself is sound");
      const plain = await PDFDocument.load(bytes, { updateMetadata: false });
      assert.equal(plain.context.lookup(PDFRef.of(4)).contents.length < data.length, cut,
        "the library alone cuts the data short exactly in the end-of-line cases");

      const loaded = await loadPdf(bytes);
      assert.equal(Buffer.from(loaded.context.lookup(PDFRef.of(4)).contents).toString("latin1"), data);
      const written = await savePdf(loaded);
      assert.ok(qpdfCheck(written).ok, qpdfCheck(written).output);
      assert.equal(streamData(written, "4 0 R", { raw: true }).toString("latin1"), data);
    });
  }
});

test("a declared length that does not land on endstream is not applied", async (t) => {
  // The length object lies or is missing: the data is cut where the library found its end, as before.
  const data = "0 g 0 0 10 10 re f\n";
  const cases = [
    ["short of endstream", indirectLengthPdf(data, "", 7)],
    ["past the end of the file", indirectLengthPdf(data, "", 100000)],
    ["negative", indirectLengthPdf(data, "", -3)],
    ["a length object that does not exist", handWrittenPdf([{ objects: [...ONE_PAGE, [4, 0, streamBody("/Length 9 0 R", data)]], trailer: "/Root 1 0 R" }])],
  ];
  for (const [name, bytes] of cases) {
    await t.test(name, async () => {
      const loaded = await loadPdf(bytes);
      assert.equal(Buffer.from(loaded.context.lookup(PDFRef.of(4)).contents).toString("latin1"), "0 g 0 0 10 10 re f");
    });
  }
});

test("an object number reused under a new generation is written once, as its last definition", async () => {
  // Written twice, the number would shift every later cross-reference stream entry.
  const bytes = reusedNumberPdf();
  assert.ok(qpdfCheck(bytes).ok, "the fixture itself is sound");
  const numbers = (pdf) => pdf.context.enumerateIndirectObjects().map(([ref]) => ref.toString());
  const plain = await PDFDocument.load(bytes, { updateMetadata: false });
  assert.ok(numbers(plain).includes("5 0 R"), "the library alone keeps both generations");

  const loaded = await loadPdf(bytes);
  assert.ok(numbers(loaded).includes("5 1 R") && !numbers(loaded).includes("5 0 R"), numbers(loaded).join(", "));
  const written = await savePdf(loaded);
  assert.ok(qpdfCheck(written).ok, qpdfCheck(written).output);
  assertSameObjects(bytes, written, ["obj:5 0 R"]);
});

test("the definition that comes last in the file wins, whatever its generation", async () => {
  const bytes = handWrittenPdf([
    { objects: [...ONE_PAGE, [4, 0, streamBody("/Length 0", "")], [5, 2, "(first)"]], trailer: "/Root 1 0 R" },
    { objects: [[5, 1, "(second)"]], trailer: "/Root 1 0 R" },
  ]);
  const loaded = await loadPdf(bytes);
  assert.equal(loaded.context.lookup(PDFRef.of(5, 1)).asString(), "second");
  assert.equal(loaded.context.lookup(PDFRef.of(5, 2)), undefined);
});

// Every name of the file's objects, dictionary keys and values, as its bytes (one latin1
// character each), by object; the object streams and cross-reference streams left out.
function namesByObject(bytes) {
  const names = {};
  const collect = (value, into) => {
    if (typeof value === "string") {
      if (value.startsWith("/")) into.push(value);
    } else if (value !== null && typeof value === "object") {
      for (const [key, inner] of Object.entries(value)) {
        if (!Array.isArray(value)) into.push(key);
        collect(inner, into);
      }
    }
  };
  for (const [key, object] of Object.entries(qpdfJson(bytes, ["--json-key=qpdf"], "latin1").qpdf[1])) {
    const value = object.stream?.dict ?? object.value;
    if (key === "trailer" || ["/ObjStm", "/XRef"].includes(value?.["/Type"])) continue;
    collect(value, (names[key] = []));
  }
  return names;
}

test("a name escaped with lower-case digits comes out as the same name", async (t) => {
  const base = lowerCaseNamesPdf();
  assert.ok(qpdfCheck(base).ok, "the fixture itself is sound");
  const drawing = inkBox(renderPage(base, 1), (r) => r < 128);
  assert.ok(drawing, "the fixture's page draws its form");
  const plain = await (await PDFDocument.load(base, { updateMetadata: false })).save();
  assert.notDeepEqual(namesByObject(plain), namesByObject(base), "the library alone changes the names");
  assert.equal(inkBox(renderPage(plain, 1), (r) => r < 128), null, "and the page loses its drawing");

  const cases = [
    { name: "saved", bytes: base, write: roundTrip },
    { name: "saved from object streams", bytes: withObjectStreams(base), write: roundTrip },
    // The lifted stamp stream leaves the file with its record.
    { name: "written by the reader after lifting a stamp", bytes: base, write: async (bytes) => (await liftSavedStamps(bytes)).data, lifted: "obj:8 0 R" },
  ];
  for (const { name, bytes, write, lifted } of cases) {
    await t.test(name, async () => {
      const written = await write(bytes);
      assert.notEqual(written, bytes);
      assert.ok(qpdfCheck(written).ok, qpdfCheck(written).output);
      const { [lifted]: _lifted, ...expected } = namesByObject(bytes);
      assert.deepEqual(namesByObject(written), expected);
      assert.deepEqual(inkBox(renderPage(written, 1), (r) => r < 128), drawing);
    });
  }
});

test("loading and saving leave the caller's bytes as they were", async () => {
  const bytes = await makePdf({ pages: [{}, { rotate: 90 }], info: { Title: "T" } });
  const before = bytes.slice();
  const loaded = await loadPdf(bytes);
  loaded.getPage(0).node.set(PDFName.of("Rotate"), loaded.context.obj(180));
  await savePdf(loaded);
  assert.deepEqual(bytes, before);
});

test("an encrypted document is refused with the library's text", async () => {
  const encrypted = encryptPdf(await makePdf());
  await assert.rejects(loadPdf(encrypted), { message: /^Input document to `PDFDocument.load` is encrypted/ });
});

// Ghostscript writes every stream's /Length as an indirect object, and some data ends in an
// end-of-line byte: the manuals below lost bytes in a rewrite before the mend.
const REWRITTEN = ["granados.preview.pdf", "usage.pdf", "web.pdf", "learning.pdf"];

test("real documents written again: qpdf finds nothing new", async (t) => {
  const documents = lilypondPdfs().filter((path) => REWRITTEN.includes(basename(path)));
  if (documents.length === 0) return t.skip("Debian's lilypond-doc-pdf is not installed");
  for (const path of documents) {
    await t.test(basename(path), async () => {
      const original = readPdf(path);
      const written = await roundTrip(original);
      const before = new Set(checkMessages(original));
      assert.deepEqual(checkMessages(written).filter((message) => !before.has(message)), []);
    });
  }
});

// Ghostscript's, and pdfTeX's with object streams.
const COMPARED = ["/usr/share/doc/lilypond/html/Documentation/usage.pdf", "/usr/share/doc/libtasn1-doc/libtasn1.pdf"];

test("real documents written again keep the data of every object", async (t) => {
  const documents = COMPARED.filter(existsSync);
  if (documents.length === 0) return t.skip("neither document is installed");
  for (const path of documents) {
    await t.test(basename(path), async () => {
      const original = readPdf(path);
      assertSameObjects(original, await roundTrip(original));
    });
  }
});
