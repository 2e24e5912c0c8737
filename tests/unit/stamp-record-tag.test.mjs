import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  PDFBool, PDFDocument, PDFHexString, PDFName, PDFNull, PDFNumber, PDFRef, PDFString,
} from "pdf-lib";
import { bytesToText, decodeStampTag, encodeStampTag, STAMP_TAG_KEY } from "../../editor/stamp-record.js";
import { FIRST_STAMP_JSON, firstStamp } from "../support/stamp-examples.mjs";

const hexOfUnits = (text) => [...text].map((c) => c.charCodeAt(0).toString(16).padStart(4, "0")).join("");
const withApprover = (approver) => firstStamp({ until: "2026-06-30", approver, authorized: "2025-12-17" });

test("the first stamp's tag is its JSON text in 560 upper-case UTF-16BE digits", () => {
  const tag = encodeStampTag(firstStamp());
  assert.ok(tag instanceof PDFHexString);
  const written = tag.toString();
  assert.equal(written.length, 562);
  assert.ok(written.startsWith("<FEFF007B002200760065007200730069006F006E0022003A0031002C0022"), written);
  assert.ok(written.endsWith("002D003100370022007D007D>"), written);
  assert.match(written, /^<[0-9A-F]{560}>$/);
  assert.equal(written, `<FEFF${hexOfUnits(FIRST_STAMP_JSON).toUpperCase()}>`);
});

test("non-ASCII names are written as their UTF-16 code units", () => {
  const cases = [
    ["Éva", "00C900760061"],
    ["\u{1f600}", "D83DDE00"],
    ["a\tb", "0061005C00740062"],
  ];
  for (const [approver, units] of cases) {
    const written = encodeStampTag(withApprover(approver)).toString();
    assert.ok(written.includes(`0022003A0022${units}0022`), `${approver}: ${written}`);
    assert.deepEqual(decodeStampTag(encodeStampTag(withApprover(approver))).values.approver, approver);
  }
});

const utf16le = (text) => [...text].map((c) => { const u = c.charCodeAt(0); return [u & 0xff, u >> 8]; }).flat();
const hex = (bytes) => bytes.map((b) => b.toString(16).padStart(2, "0")).join("");
// A hexadecimal string of raw bytes, and one of a JSON string value around raw UTF-16BE units.
const hexTag = (bytes) => PDFHexString.of(hex(bytes));
const utf16beStringTag = (unitsHex) => PDFHexString.of(`FEFF0022${unitsHex}0022`);

test("tags are read from every form of PDF string", () => {
  const record = JSON.parse(FIRST_STAMP_JSON);
  const cases = [
    ["hexadecimal, upper case", encodeStampTag(record)],
    ["hexadecimal, lower case", PDFHexString.of(`feff${hexOfUnits(FIRST_STAMP_JSON)}`)],
    ["hexadecimal with white space", PDFHexString.of(`FE FF\n${hexOfUnits(FIRST_STAMP_JSON).replace(/(.{64})/g, "$1\r\n\t")}`)],
    ["UTF-16 little-endian", hexTag([0xff, 0xfe, ...utf16le(FIRST_STAMP_JSON)])],
    ["literal ASCII", PDFString.of(FIRST_STAMP_JSON)],
    ["literal PDFDocEncoding", PDFString.of(FIRST_STAMP_JSON.replace("Authorized staff member", "\xc9va \x80"))],
  ];
  for (const [name, tag] of cases) {
    const expected = name === "literal PDFDocEncoding"
      ? { ...record, values: { ...record.values, approver: "Éva \u2022" } }
      : record;
    assert.deepEqual(decodeStampTag(tag), expected, name);
  }
});

test("hexadecimal digits are taken in pairs, an odd last one completed with 0", () => {
  assert.equal(decodeStampTag(PDFHexString.of("FEFF0031")), 1);
  assert.equal(decodeStampTag(PDFHexString.of("FEFF00310032")), 12);
  assert.equal(decodeStampTag(PDFHexString.of("FEFF003")), 0);
  assert.equal(decodeStampTag(PDFHexString.of("373")), 70);
  assert.equal(decodeStampTag(PDFHexString.of("FEFF00G1")), undefined);
});

test("literal strings have their escape sequences resolved", () => {
  const cases = [
    ['"\\(x\\)"', "(x)"],
    ['"\\101\\102C"', "ABC"],
    ['"\\0533"', "+3"],
    ['"\\53"', "+"],
    ['"\\777"', "\xff"],
    ['"a\\\r\nb\\\nc\\\rd"', "abcd"],
    ['"a\\\\nb"', "a\nb"],
    ['"\\q"', "q"],
    ['"\\u00e9"', "u00e9"],
    ['"\\\\u00e9"', "é"],
    ["[1,\r\n2,\r3]", [1, 2, 3]],
  ];
  for (const [raw, value] of cases) assert.deepEqual(decodeStampTag(PDFString.of(raw)), value, JSON.stringify(raw));
  // \t becomes a real tab, which a JSON string may not hold.
  assert.equal(decodeStampTag(PDFString.of('"a\\tb"')), undefined);
  assert.equal(decodeStampTag(PDFString.of('"a\\\\tb"')), "a\tb");
});

test("malformed UTF-16 replaces only the faulty units", () => {
  const be = (unitsHex) => [0xfe, 0xff, ...(unitsHex.match(/../g) ?? []).map((d) => parseInt(d, 16))];
  const cases = [
    ["a high surrogate before a letter", be("D83D0041"), "\ufffdA"],
    ["a high surrogate before a pair", be("D83DD83DDE00"), "\ufffd\u{1f600}"],
    ["a lone low surrogate", be("0041DC000042"), "A\ufffdB"],
    ["a high surrogate as the last unit", be("0041D83D"), "A\ufffd"],
    ["an odd last byte", [...be("0041"), 0x00], "A\ufffd"],
    ["an odd last byte after a high surrogate", [...be("D83D"), 0xde], "\ufffd\ufffd"],
    ["little-endian", [0xff, 0xfe, 0x3d, 0xd8, 0x41, 0, 0x00, 0xdc, 0x3d, 0xd8, 0x00, 0xde], "\ufffdA\ufffd\u{1f600}"],
    ["only the mark", be(""), ""],
  ];
  for (const [name, bytes, text] of cases) assert.equal(bytesToText(new Uint8Array(bytes)), text, name);
  assert.equal(decodeStampTag(utf16beStringTag("D83D0041")), "\ufffdA");
});

test("PDFDocEncoding follows its own table, not Latin-1, where they differ", () => {
  const cases = [
    [[0x18, 0x1f], "\u02d8\u02dc"], [[0x80, 0x8a, 0x92, 0x9e], "\u2022\u2212\u2122\u017e"],
    [[0xa0, 0xa1, 0xe9, 0xff], "\u20ac\xa1\xe9\xff"], [[0x7f, 0x9f, 0xad], "\ufffd\ufffd\ufffd"], [[0x41, 0x7e], "A~"],
  ];
  for (const [bytes, text] of cases) assert.equal(decodeStampTag(hexTag([0x22, ...bytes, 0x22])), text, hex(bytes));
});

test("long texts decode without overflowing the call stack", () => {
  const name = "Éva\u{1f600}".repeat(100000);
  assert.equal(decodeStampTag(encodeStampTag(withApprover(name))).values.approver, name);
  const literal = `"${"x".repeat(500000)}"`;
  assert.equal(decodeStampTag(PDFString.of(literal)).length, 500000);
});

test("anything but a PDF string holding JSON is no tag, and reading it never throws", async () => {
  const { context } = await PDFDocument.create();
  const cases = [
    PDFRef.of(12, 0), PDFName.of("QARNStampV1"), PDFNumber.of(1), PDFBool.True, PDFNull,
    context.obj({ Tag: PDFString.of(FIRST_STAMP_JSON) }), context.obj([PDFString.of(FIRST_STAMP_JSON)]),
    context.flateStream(FIRST_STAMP_JSON),
    undefined, null, FIRST_STAMP_JSON, 1, {}, { asString: () => FIRST_STAMP_JSON },
    new Proxy({}, { getPrototypeOf() { throw new Error("trap"); } }),
    PDFString.of(""), PDFHexString.of(""), PDFHexString.of("FEFF"), PDFString.of("not json"),
    PDFString.of(`${FIRST_STAMP_JSON}}`), PDFHexString.of(`EFBBBF${hex([...FIRST_STAMP_JSON].map((c) => c.charCodeAt(0)))}`),
    PDFHexString.of(`FEFFFEFF${hexOfUnits(FIRST_STAMP_JSON)}`),
  ];
  for (const object of cases) assert.equal(decodeStampTag(object), undefined, String(object));
});

test("a tag written into a saved PDF is read back by an independent parser and by the library", async () => {
  const doc = await PDFDocument.create();
  const page = doc.addPage([612, 792]);
  const stream = doc.context.flateStream("q Q", { [STAMP_TAG_KEY]: encodeStampTag(firstStamp()) });
  page.node.set(PDFName.of("Contents"), doc.context.register(stream));
  const bytes = await doc.save();

  const dir = mkdtempSync(join(tmpdir(), "stamp-tag-"));
  try {
    const file = join(dir, "tagged.pdf");
    writeFileSync(file, bytes);
    execFileSync("qpdf", ["--check", file], { encoding: "utf8" });
    const json = JSON.parse(execFileSync("qpdf", ["--json=2", "--json-key=qpdf", file], { encoding: "utf8" }));
    const tagged = Object.values(json.qpdf[1]).find((o) => o.stream?.dict?.[`/${STAMP_TAG_KEY}`]);
    assert.equal(tagged.stream.dict[`/${STAMP_TAG_KEY}`], `u:${FIRST_STAMP_JSON}`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }

  const reread = await PDFDocument.load(bytes);
  const contents = reread.getPage(0).node.Contents();
  const dict = reread.context.lookup(contents).dict;
  assert.deepEqual(decodeStampTag(dict.get(PDFName.of(STAMP_TAG_KEY))), firstStamp());
});
