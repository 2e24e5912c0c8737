import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { loadPdf, savePdf } from "../../editor/pdf-io.js";
import { readSavedStamps } from "../../editor/saved-stamps.js";
import { bundleEntry, startSession } from "../support/browser.mjs";
import { inkBox, isStampInk, makePdf, pageContents, qpdfCheck, renderPage } from "../support/pdf-tools.mjs";
import {
  assertFastPathAgrees, indirectLengthPdf, record, reusedNumberPdf, taggedPdf,
} from "../support/pdf-fixtures.mjs";

let session;
let page;
before(async () => {
  session = await startSession();
  await bundleEntry("tests/browser/entries/saved-stamps.js", "saved-stamps");
  page = await session.newPage("/test/saved-stamps.html");
  await page.waitForFunction(() => window.savedStampsReady);
});
after(() => session.close());

const toPage = (bytes) => Array.from(bytes);
const fromPage = (numbers) => Uint8Array.from(numbers);

test("in the page the load settings mend what they mend in Node", async (t) => {
  const cases = [
    ["a stream ending in a line feed, indirect length", indirectLengthPdf("0 g 0 0 10 10 re f\n")],
    ["a number reused under a new generation", reusedNumberPdf()],
  ];
  for (const [name, bytes] of cases) {
    await t.test(name, async () => {
      const written = fromPage(await page.evaluate((b) => window.savedStamps.rewrite(b), toPage(bytes)));
      assert.ok(qpdfCheck(written).ok, qpdfCheck(written).output);
      assert.deepEqual(written, await savePdf(await loadPdf(bytes)));
    });
  }
  assert.deepEqual(page.errors, []);
});

// The pauses pdf-lib makes in Node, where its own setTimeout(…, 0) stays: timers set while it
// parses `bytes` and while it writes them again.
async function timerPausesInNode(bytes) {
  const { setTimeout } = globalThis;
  let timers = 0;
  globalThis.setTimeout = (...args) => (timers++, setTimeout(...args));
  try {
    const pdf = await loadPdf(bytes);
    const parse = timers;
    await savePdf(pdf);
    return { parse, write: timers - parse };
  } finally {
    globalThis.setTimeout = setTimeout;
  }
}

test("in the page pdf-lib pauses as often as with its own timers, each a message to the window, and other tasks run meanwhile", async () => {
  // 1,200 content streams, each a top-level object: 12 pauses parsing, about 24 writing.
  const bytes = await taggedPdf(Array.from({ length: 12 }, () => Array(100).fill("page")));
  const inNode = await timerPausesInNode(bytes);
  assert.ok(inNode.parse >= 12 && inNode.write >= 24, JSON.stringify(inNode));
  const inPage = await page.evaluate((b) => window.savedStamps.pauses(b), toPage(bytes));
  assert.deepEqual(inPage, {
    parse: { timers: 0, messages: inNode.parse, otherTaskRan: true },
    write: { timers: 0, messages: inNode.write, otherTaskRan: true },
  });
  assert.deepEqual(page.errors, []);
});

test("two bundles' copies of the event-loop turn on one page each get their own turns", async () => {
  await bundleEntry("tests/browser/entries/next-turn.js", "next-turn");
  await page.addScriptTag({ url: "/test/next-turn.js", type: "module" });
  await page.waitForFunction(() => typeof window.secondNextTurn === "function");
  const order = await page.evaluate(async () => {
    const order = [];
    const first = window.savedStamps.nextTurn;
    const second = window.secondNextTurn;
    await Promise.all([first().then(() => order.push(1)), second().then(() => order.push(2)), first().then(() => order.push(3))]);
    return order;
  });
  assert.deepEqual(order, [1, 2, 3]);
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
      const inPage = await page.evaluate((b) => window.savedStamps.read(b), toPage(bytes));
      const inNode = await readSavedStamps(bytes);
      assert.deepEqual(fromPage(inPage.input), bytes, "the input bytes are unchanged");
      assert.deepEqual(inPage.records, inNode.records);
      assert.equal(inPage.untouched, inNode.data === bytes);
      assert.deepEqual(fromPage(inPage.data), inNode.data);
    });
  }
  assert.deepEqual(page.errors, []);
});

const write = async (base, records) =>
  fromPage(await page.evaluate(([b, r]) => window.savedStamps.write(b, r), [toPage(base), records]));

test("stamps saved by the writer are lifted again, save after save", async () => {
  const base = await makePdf({ pages: [{}, {}] });
  const list = [record(1, { x: 40 }), record(2, { y: 300, extra: "kept" }), record(1, { x: 100, y: 400 })];
  const saved = await write(base, list);
  const inOrder = [list[0], list[2], list[1]];

  const first = await readSavedStamps(saved);
  assert.deepEqual(first.records, inOrder, "page order, then content order");
  assert.ok(qpdfCheck(first.data).ok, qpdfCheck(first.data).output);
  for (const n of [1, 2]) {
    assert.ok(inkBox(renderPage(saved, n), isStampInk), `page ${n} of the saved file shows its stamps`);
    assert.equal(inkBox(renderPage(first.data, n), isStampInk), null, `page ${n} of the cleaned bytes shows none`);
  }
  // The stamp streams go, and the wrapper pair that the writer put around each page's own content.
  const own = pageContents(base).map((p) => p.contents);
  assert.deepEqual(pageContents(first.data).map((p) => p.contents), own);
  await assertFastPathAgrees(saved);

  // Saved again from the cleaned bytes and read once more: the same records, the same pages.
  const again = await readSavedStamps(await write(first.data, first.records));
  assert.deepEqual(again.records, inOrder);
  assert.deepEqual(pageContents(again.data).map((p) => p.contents), own);
  assert.deepEqual(page.errors, []);
});
