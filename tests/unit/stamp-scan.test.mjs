import assert from "node:assert/strict";
import { test } from "node:test";
import { encodeStampTag } from "../../editor/stamp-record.js";
import { readSavedStamps } from "../../editor/saved-stamps.js";
import { mayCarryStampTag, mentionedNames } from "../../editor/stamp-scan.js";
import { makePdf } from "../support/pdf-tools.mjs";
import {
  ONE_PAGE, assertFastPathAgrees, handWrittenPdf, objectStreamData, record, streamBody, taggedPdf,
} from "../support/pdf-fixtures.mjs";

const TAG = encodeStampTag(record(1)).toString();
const DRAWING = "0 g 0 0 10 10 re f\n";

// Page 1 draws object 4; `extra` objects follow; `contents` replaces the page's /Contents.
function pdf({ streamDict = "", extra = [], contents = "4 0 R" } = {}) {
  const page = `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents ${contents} >>`;
  return handWrittenPdf([{
    objects: [
      ...ONE_PAGE.slice(0, 2),
      [3, 0, page],
      [4, 0, streamBody(`/Length ${DRAWING.length} ${streamDict}`, DRAWING)],
      ...extra,
    ],
    trailer: "/Root 1 0 R",
  }]);
}

// Object 6, a plain dictionary holding `entry`, packed into object stream 7, whose dictionary
// is laid out by `dict` (given the stream's data); the page draws objects 4 and 6.
function inObjectStream(entry, dict = (s) => `/Type /ObjStm /N ${s.n} /First ${s.first} /Length ${s.data.length} /Filter /FlateDecode`, options) {
  const stream = objectStreamData([[6, `<< ${entry} >>`]], options);
  return pdf({ contents: "[4 0 R 6 0 R]", extra: [[7, 0, streamBody(dict(stream), `${stream.data}\n`)]] });
}

test("a tag name anywhere in the file's own bytes is found, in any spelling", async (t) => {
  const cases = [
    ["no tag", pdf(), false],
    ["tag in a stream dictionary", pdf({ streamDict: `/QARNStampV1 ${TAG}` }), true],
    ["tag with #-escapes", pdf({ streamDict: `/#51ARN#53tamp#56#31 ${TAG}` }), true],
    ["tag with lower-case escape digits", pdf({ streamDict: `/QARNSta#6dpV1 ${TAG}` }), true],
    ["a longer name", pdf({ streamDict: `/QARNStampV12 ${TAG}` }), false],
    ["a shorter name", pdf({ streamDict: `/QARNStampV ${TAG}` }), false],
    ["the name's text in a string", pdf({ streamDict: "/Note (QARNStampV1)" }), false],
    ["bytes that are no PDF", new TextEncoder().encode("QARNStampV1 but no slash"), false],
    ["nothing at all", new Uint8Array(), false],
  ];
  for (const [name, bytes, expected] of cases) {
    await t.test(name, async () => {
      assert.equal(await mayCarryStampTag(bytes), expected);
      await assertFastPathAgrees(bytes);
    });
  }
});

test("a tag inside an object stream is found once its data is decompressed", async (t) => {
  const typeLast = (s) => `/Filter /FlateDecode /First ${s.first} /Length 8 0 R /N ${s.n} /Type /ObjStm`;
  const lengthPdf = (entry) => {
    const stream = objectStreamData([[6, `<< ${entry} >>`]]);
    return pdf({
      contents: "[4 0 R 6 0 R]",
      extra: [[7, 0, streamBody(typeLast(stream), `${stream.data}\n`)], [8, 0, String(stream.data.length)]],
    });
  };
  const cases = [
    ["tag in a compressed object stream", inObjectStream(`/QARNStampV1 ${TAG}`), true],
    ["escaped tag in a compressed object stream", inObjectStream(`/QARN#53tampV1 ${TAG}`), true],
    ["tag in an uncompressed object stream",
      inObjectStream(`/QARNStampV1 ${TAG}`, (s) => `/Type /ObjStm /N ${s.n} /First ${s.first} /Length ${s.data.length}`, { compress: false }), true],
    ["type last and an indirect length, with tag", lengthPdf(`/QARNStampV1 ${TAG}`), true],
    ["type last and an indirect length, no tag", lengthPdf("/Other 1"), false],
    ["object stream without a tag", inObjectStream("/Other (QARNStampV1)"), false],
    ["tag in pdf-lib's object streams", await taggedPdf([["page", { stamp: record(1), dict: true }]]), true],
    ["pdf-lib's object streams without a tag", await taggedPdf([["page", "page"]]), false],
    ["a document the writer's tests make", await makePdf({ pages: [{}, { rotate: 90 }], form: true }), false],
  ];
  for (const [name, bytes, expected] of cases) {
    await t.test(name, async () => {
      assert.equal(await mayCarryStampTag(bytes), expected);
      await assertFastPathAgrees(bytes);
    });
  }
});

test("an object stream that cannot be read for sure counts as carrying a tag", async (t) => {
  const stream = objectStreamData([[6, "<< /Other 1 >>"]]);
  const plain = objectStreamData([[6, "<< /Other 1 >>"]], { compress: false });
  const hex = Buffer.from(plain.data, "latin1").toString("hex");
  const cases = [
    ["another filter", `/Type /ObjStm /N 1 /First ${plain.first} /Length ${hex.length} /Filter /ASCIIHexDecode`, hex],
    ["decode parameters", `/Type /ObjStm /N 1 /First ${stream.first} /Length ${stream.data.length} /Filter /FlateDecode /DecodeParms << /Predictor 12 >>`, stream.data],
    ["damaged data", `/Type /ObjStm /N 1 /First ${stream.first} /Length ${stream.data.length} /Filter /FlateDecode`, `${stream.data.slice(0, 4)}garbage${stream.data.slice(11)}`],
    ["a type given by reference", `/Type 9 0 R /N 1 /First ${stream.first} /Length ${stream.data.length} /Filter /FlateDecode`, stream.data],
  ];
  for (const [name, dict, data] of cases) {
    await t.test(name, async () => {
      const type = dict.includes("9 0 R") ? [[9, 0, "/ObjStm"]] : [];
      const bytes = pdf({ contents: "[4 0 R 6 0 R]", extra: [...type, [7, 0, streamBody(dict, `${data}\n`)]] });
      assert.equal(await mayCarryStampTag(bytes), true);
      await assertFastPathAgrees(bytes);
    });
  }
  await t.test("a type given by reference to a name packed in another object stream", async () => {
    const flate = (s, type) => `/Type ${type} /N ${s.n} /First ${s.first} /Length ${s.data.length} /Filter /FlateDecode`;
    const names = objectStreamData([[9, "/ObjStm"]]);
    const tagged = objectStreamData([[6, `<< /QARNStampV1 ${TAG} >>`]]);
    const bytes = pdf({ contents: "[4 0 R 6 0 R]", extra: [
      [7, 0, streamBody(flate(names, "/ObjStm"), `${names.data}\n`)],
      [8, 0, streamBody(flate(tagged, "9 0 R"), `${tagged.data}\n`)],
    ] });
    assert.equal(await mayCarryStampTag(bytes), true);
    assert.deepEqual((await readSavedStamps(bytes)).records, [record(1)], "the parser reads the second stream");
    await assertFastPathAgrees(bytes);
  });
});

test("the names a content stream may use: every spelling decoded, none left out", () => {
  const cases = [
    ["q 1 0 0 1 0 0 cm /Im1 Do Q", ["Im1"]],
    ["/Im1", ["Im1"]],
    ["/A/B[/C]<</D 1>>/E(x)/F%c\n/G{/H}", ["A", "B", "C", "D", "E", "F", "G", "H"]],
    ["/I#6d#31 Do /I#6D#31 Do /Im#3 /Im#", ["Im1", "Im#3", "Im#"]],
    // Strings, comments and inline images are not told apart: their names count too.
    ["(text /Im2) Tj % /Im3\nBI /W 1 ID /Im4 EI", ["Im2", "Im3", "W", "Im4"]],
    ["// Do", [""]],
    ["no name at all", []],
  ];
  for (const [content, names] of cases) {
    assert.deepEqual([...mentionedNames(new TextEncoder().encode(content))], names, content);
  }
});
