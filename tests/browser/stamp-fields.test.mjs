import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { startSession } from "../support/browser.mjs";
import { editorTestPage } from "../support/editor-page.mjs";

let session;
let page;
before(async () => {
  session = await startSession();
  page = await session.newPage(await editorTestPage("tests/browser/entries/stamp-fields.js", "stamp-fields"));
  await page.waitForFunction(() => typeof window.readStampFields === "function");
});
after(() => session.close());

const readFields = () => page.evaluate(() => Object.entries(readStampFields()));

test("the page's fields become new stamp values, only the name trimmed", async () => {
  const cases = [
    [["2026-06-30", "\u00a0 Éva Kovács\t\u3000", "2025-12-17"], ["2026-06-30", "Éva Kovács", "2025-12-17"]],
    [["", "  ", ""], ["", "", ""]],
    [["2024-02-29", "Dr. Ann  Lee \u200b", ""], ["2024-02-29", "Dr. Ann  Lee \u200b", ""]],
  ];
  for (const [[until, approver, authorized], expected] of cases) {
    await page.fill("#until", until);
    await page.fill("#approver", approver);
    await page.fill("#authorized", authorized);
    assert.deepEqual(await readFields(), [["until", expected[0]], ["approver", expected[1]], ["authorized", expected[2]]]);
  }
  assert.equal(await page.evaluate(() => readStampFields() !== readStampFields()), true, "a new object each time");
  assert.deepEqual(page.errors, []);
});

test("a name typed past the field's length still fits a record (70 code units)", async () => {
  await page.fill("#approver", "");
  await page.type("#approver", `${"n".repeat(69)}\u{1f600}xyz`);
  const [, [, approver]] = await readFields();
  assert.equal(approver.length <= 70, true, approver);
  assert.equal(approver.startsWith("n".repeat(69)), true);
});
