import { test } from "node:test";
import assert from "node:assert/strict";
import {
  isValidStampRecord, makeStampValues, stampHeight, stampRecordJson, stampValuesComplete,
} from "../../editor/stamp-record.js";
import { FIRST_STAMP_JSON, firstStamp } from "../support/stamp-examples.mjs";

test("the first stamp's record is written as its 139-character JSON text", () => {
  assert.equal(FIRST_STAMP_JSON.length, 139);
  assert.equal(stampRecordJson(firstStamp()), FIRST_STAMP_JSON);
});

test("stamp height keeps the artwork's proportions", () => {
  assert.equal(stampHeight(460), 181.5122684026039);
  assert.equal(stampHeight(1997), 788);
});

test("numbers are written as their shortest round-trip digits", () => {
  const cases = [
    [35, "35"], [460, "460"], [24.137931034482758, "24.137931034482758"], [0.000001, "0.000001"],
    [1e-7, "1e-7"], [9.9e-7, "9.9e-7"], [1.4210854715202004e-14, "1.4210854715202004e-14"],
    [1e20, "100000000000000000000"], [1e21, "1e+21"], [-0, "0"],
  ];
  for (const [x, text] of cases) {
    const json = stampRecordJson({ ...firstStamp(), x });
    assert.ok(json.includes(`"x":${text},`), `${x} -> ${json}`);
    assert.equal(Object.is(JSON.parse(json).x, x === 0 ? 0 : x), true, `${x} reads back`);
  }
});

test("strings escape only quotation mark, backslash, controls and lone surrogates", () => {
  const cases = [
    ['say "hi"', '"say \\"hi\\""'], ["a\\b", '"a\\\\b"'],
    ["\b\t\n\f\r", '"\\b\\t\\n\\f\\r"'], ["\u0000\u0001\u000b\u001f", '"\\u0000\\u0001\\u000b\\u001f"'],
    ["\ud83d", '"\\ud83d"'], ["x\udc00y", '"x\\udc00y"'], ["\ud83d\ude00", '"\ud83d\ude00"'],
    ["Éva/ü\u007f\u2028", '"Éva/ü\u007f\u2028"'],
  ];
  for (const [approver, text] of cases) {
    const json = stampRecordJson(firstStamp({ until: "", approver, authorized: "" }));
    assert.ok(json.includes(`"approver":${text},`), `${JSON.stringify(approver)} -> ${json}`);
  }
});

test("further keys keep their places in the text", () => {
  const record = JSON.parse('{"note":"a","version":1,"page":1,"x":35,"y":50,"w":460,' +
    '"values":{"approver":"Éva","until":"2026-06-30","authorized":"2025-12-17","seal":true},"z":[1]}');
  assert.equal(stampRecordJson(record), '{"note":"a","version":1,"page":1,"x":35,"y":50,"w":460,' +
    '"values":{"approver":"Éva","until":"2026-06-30","authorized":"2025-12-17","seal":true},"z":[1]}');
});

test("only the name is trimmed, of exactly the listed white space", () => {
  const spaces = "\t\n\u000b\f\r \u00a0\u1680\u2000\u2001\u2005\u200a\u2028\u2029\u202f\u205f\u3000\ufeff";
  for (const space of spaces) {
    assert.equal(makeStampValues("", `${space}Éva Kovács${space}`, "").approver, "Éva Kovács", space.charCodeAt(0).toString(16));
  }
  for (const kept of ["\u180e", "\u200b", "\u0085", "\u00ad"]) {
    assert.equal(makeStampValues("", `${kept}A${kept}`, "").approver, `${kept}A${kept}`, kept.charCodeAt(0).toString(16));
  }
  const values = makeStampValues(" 2026-06-30", `${spaces}  ${spaces}`, "2025-12-17 ");
  assert.deepEqual(Object.entries(values), [["until", " 2026-06-30"], ["approver", ""], ["authorized", "2025-12-17 "]]);
});

test("stamp values are complete only with three non-empty texts", () => {
  const cases = [
    [makeStampValues("2026-06-30", "Éva", "2025-12-17"), true],
    [{ until: "2026-06-30", approver: "   ", authorized: "2025-12-17" }, true],
    [makeStampValues("", "Éva", "2025-12-17"), false],
    [makeStampValues("2026-06-30", "  ", "2025-12-17"), false],
    [makeStampValues("2026-06-30", "Éva", ""), false],
    [{ until: "2026-06-30", approver: "Éva" }, false],
    [{ until: "2026-06-30", approver: 7, authorized: "2025-12-17" }, false],
  ];
  for (const [values, complete] of cases) assert.equal(stampValuesComplete(values), complete, JSON.stringify(values));
});

// Each case edits the first stamp's JSON text, so that the test sees what a tag would carry.
const edit = (from, to) => {
  const json = FIRST_STAMP_JSON.replace(from, to);
  assert.notEqual(json, FIRST_STAMP_JSON, `${from} is in the text`);
  return json;
};
const approverOf = (name) => edit('"Authorized staff member"', JSON.stringify(name));

test("the record test accepts exactly the records its rules allow", () => {
  const cases = [
    [FIRST_STAMP_JSON, 1, true],
    [FIRST_STAMP_JSON, 2, false],
    [edit('"version":1', '"version":"1"'), 1, false],
    [edit('"version":1', '"version":1.0'), 1, true],
    [edit('"version":1', '"version":2'), 1, false],
    [edit('"version":1,', ""), 1, false],
    [edit('"page":1', '"page":"1"'), 1, false],
    [edit('"page":1', '"page":2.0'), 2, true],
    [edit('"page":1', '"page":2'), 1, false],
    [edit('"x":35', '"x":0'), 1, true],
    [edit('"y":50', '"y":0'), 1, true],
    [edit('"x":35', '"x":50000'), 1, true],
    [edit('"x":35', '"x":-0.001'), 1, false],
    [edit('"y":50', '"y":-1'), 1, false],
    [edit('"x":35', '"x":1e400'), 1, false],
    [edit('"x":35', '"x":"35"'), 1, false],
    [edit('"y":50,', ""), 1, false],
    [edit('"w":460', '"w":10000'), 1, true],
    [edit('"w":460', '"w":10000.000000001'), 1, false],
    [edit('"w":460', '"w":0'), 1, false],
    [edit('"w":460', '"w":-460'), 1, false],
    [edit('"w":460', '"w":null'), 1, false],
    [approverOf(""), 1, true],
    [approverOf("   "), 1, true],
    [approverOf("a".repeat(70)), 1, true],
    [approverOf("a".repeat(71)), 1, false],
    [approverOf(`${"a".repeat(68)}\u{1f600}`), 1, true],
    [approverOf(`${"a".repeat(69)}\u{1f600}`), 1, false],
    [edit('"Authorized staff member"', "null"), 1, false],
    [edit('"Authorized staff member"', "[]"), 1, false],
    [edit('"values":{', '"values":{"seal":1,'), 1, true],
    [edit('{"version"', '{"note":{},"version"'), 1, true],
    [edit(/"values":\{.*\}\}$/, '"values":null}'), 1, false],
    [edit(/"values":\{.*\}\}$/, '"values":["2026-06-30","a","2025-12-17"]}'), 1, false],
    [edit(/,"values":\{.*\}\}$/, "}"), 1, false],
    [edit(',"authorized":"2025-12-17"', ""), 1, false],
    ...["2024-13-45", "0000-00-00"].map((date) => [edit('"2026-06-30"', JSON.stringify(date)), 1, true]),
    ...["2024-1-5", "24-01-05", "12024-01-05", "2024/01/05", "2024-01-05 ", "2024-01-05\n", " 2024-01-05",
      "\u0662\u0660\u0662\u0664-\u0660\u0661-\u0660\u0665", "\uff12\uff10\uff12\uff14-01-05", ""]
      .flatMap((date) => [[edit('"2026-06-30"', JSON.stringify(date)), 1, false],
        [edit('"2025-12-17"', JSON.stringify(date)), 1, false]]),
  ];
  for (const [json, pageNumber, accepted] of cases) {
    assert.equal(isValidStampRecord(JSON.parse(json), pageNumber), accepted, `${json} on page ${pageNumber}`);
  }
});

test("the record test answers false, never throws, for values that are no record at all", () => {
  const hostile = new Proxy({}, { get() { throw new Error("trap"); }, getPrototypeOf() { throw new Error("trap"); } });
  const getter = Object.defineProperty({}, "version", { get() { throw new Error("getter"); } });
  const arrayRecord = Object.assign([], JSON.parse(FIRST_STAMP_JSON));
  for (const value of [null, undefined, 0, 1, "1", FIRST_STAMP_JSON, true, [], [JSON.parse(FIRST_STAMP_JSON)],
    {}, hostile, getter, arrayRecord, Symbol("s"), 1n, () => 1]) {
    assert.equal(isValidStampRecord(value, 1), false, String(typeof value));
  }
  assert.equal(isValidStampRecord(JSON.parse(FIRST_STAMP_JSON)), false, "no page number");
});
