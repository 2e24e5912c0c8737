import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { loadPdf, savePdf } from "../../editor/pdf-io.js";
import { readSavedStamps } from "../../editor/saved-stamps.js";
import { bundleEntry, startSession } from "../support/browser.mjs";
import { qpdfCheck } from "../support/pdf-tools.mjs";
import { indirectLengthPdf, record, reusedNumberPdf, taggedPdf } from "../support/pdf-fixtures.mjs";

let session;
let page;
before(async () => {
  session = await startSession();
  await bundleEntry("tests/browser/entries/saved-stamps.js", "saved-stamps");
  page = await session.newPage("/test/saved-stamps.html");
  await page.waitForFunction(() => window.savedStamps);
});
after(() => session.close());

const toBase64 = (bytes) => Buffer.from(bytes).toString("base64");
const fromBase64 = (text) => new Uint8Array(Buffer.from(text, "base64"));

test("in the page the load settings mend what they mend in Node", async (t) => {
  const cases = [
    ["a stream ending in a line feed, indirect length", indirectLengthPdf("0 g 0 0 10 10 re f\n")],
    ["a number reused under a new generation", reusedNumberPdf()],
  ];
  for (const [name, bytes] of cases) {
    await t.test(name, async () => {
      const written = fromBase64(await page.evaluate((b) => window.savedStamps.rewrite(b), toBase64(bytes)));
      assert.ok(qpdfCheck(written).ok, qpdfCheck(written).output);
      assert.deepEqual(written, await savePdf(await loadPdf(bytes)));
    });
  }
  assert.deepEqual(page.errors, []);
});

test("in the page saved stamps are read as in Node, object streams decompressed", async (t) => {
  const cases = [
    ["no stamp, with object streams", await taggedPdf([["page"], ["page", "page"]])],
    ["a tag only inside an object stream", await taggedPdf([["page"], [{ stamp: record(2), dict: true }, "page"]])],
    ["a stamp stream and a tagged dictionary",
      await taggedPdf([["page", { stamp: record(1) }], [{ stamp: record(2), dict: true }, "page"]])],
    ["a tag that fails its check", await taggedPdf([["page", { stamp: record(2) }]])],
  ];
  for (const [name, bytes] of cases) {
    await t.test(name, async () => {
      const inPage = await page.evaluate((b) => window.savedStamps.read(b), toBase64(bytes));
      const inNode = await readSavedStamps(bytes);
      assert.equal(inPage.input, toBase64(bytes), "the input bytes are unchanged");
      assert.deepEqual(inPage.records, inNode.records);
      assert.equal(inPage.untouched, inNode.data === bytes);
      assert.equal(inPage.data, toBase64(inNode.data));
    });
  }
  assert.deepEqual(page.errors, []);
});
