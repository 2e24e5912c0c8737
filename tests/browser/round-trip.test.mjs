import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { openStampedPdfPage, stampRecord } from "../support/stamped-pdf-page.mjs";
import {
  inkBox, isStampInk, makePdf, objectValue, pageContents, pdfObjects, qpdfCheck, renderPage, streamData,
} from "../support/pdf-tools.mjs";

let driver;
before(async () => { driver = await openStampedPdfPage(); });
after(() => driver.close());

const json = (list) => list.map((record) => JSON.stringify(record));
const streamText = (bytes, ref) => streamData(bytes, ref).toString("latin1");

// Objects of the file that carry a stamp tag, and stamp images and their soft masks, drawn or
// not.
function stampObjects(bytes) {
  const values = Object.values(pdfObjects(bytes)).map(objectValue);
  const images = (colourSpace) => values.filter((v) => v?.["/Subtype"] === "/Image" && v["/ColorSpace"] === colourSpace).length;
  return {
    tagged: values.filter((v) => v?.["/QARNStampV1"] !== undefined).length,
    images: images("/DeviceRGB"),
    masks: images("/DeviceGray"),
  };
}

test("written records read back whole, and the cleaned pages no longer draw them", async () => {
  const base = await makePdf({ pages: [{}, { contents: null }] });
  // A record read back earlier may carry keys of its own, anywhere: they stay, in their places.
  const further = {
    version: 1, page: 2, origin: "scanner", x: 100.5, y: 300, w: 250.25,
    values: { approver: "Éva Example 😀", until: "2026-01-31", authorized: "2025-12-01", note: { kept: [1, 2] } },
  };
  const records = [stampRecord(2, "Second page, first"), stampRecord(1, "First page"), further];
  const saved = await driver.writeOk(base, records);

  const { data, records: lifted, untouched } = await driver.read(saved);
  assert.equal(untouched, false);
  assert.deepEqual(json(lifted), json([records[1], records[0], records[2]]), "page order, then content order");
  assert.ok(qpdfCheck(data).ok);

  const [p1, p2] = pageContents(data);
  assert.deepEqual(p1.contents, pageContents(base)[0].contents, "the stamp and the wrappers are gone; the page's own content stays");
  assert.deepEqual(p2.contents, [], "a page that had only stamps keeps an empty array");
  for (const n of [1, 2]) assert.equal(inkBox(renderPage(data, n, 50), isStampInk), null, `page ${n} shows no stamp`);
  assert.deepEqual(stampObjects(saved), { tagged: 3, images: 3, masks: 3 });
  assert.deepEqual(stampObjects(data), { tagged: 0, images: 0, masks: 0 }, "the lifted streams and their images leave the file");
  for (const { object } of pageContents(data)) {
    assert.deepEqual(objectValue(pdfObjects(data)[object])["/Resources"]["/XObject"], {}, "and the page's resources");
  }

  // The next save writes the further keys again, in their order.
  const again = await driver.read(await driver.writeOk(data, lifted));
  assert.deepEqual(json(again.records), json(lifted));
});

test("saving a reopened file three times over wraps the page once and draws each stamp once", async () => {
  const base = await makePdf();
  let records = [stampRecord(1, "First"), stampRecord(1, "Second", 200, 600, 300)];
  let cleaned = base;
  const saves = [];
  for (let round = 1; round <= 3; round++) {
    const saved = await driver.writeOk(cleaned, records);
    saves.push(saved);
    const reopened = await driver.read(saved);
    assert.deepEqual(json(reopened.records), json(records), `round ${round} reads back the same records`);
    ({ data: cleaned, records } = reopened);
  }
  const last = saves[2];
  const [{ contents }] = pageContents(last);
  const texts = contents.map((ref) => streamText(last, ref));
  const own = pageContents(base)[0].contents[0];
  const ownAt = contents.indexOf(own);
  assert.deepEqual(texts.slice(0, ownAt), ["q\n"]);
  assert.deepEqual(texts.slice(ownAt + 1, ownAt + 2), ["Q\n"], "the earlier saves' pairs went with their stamps");
  const drawn = contents.slice(ownAt + 2);
  const tags = pdfObjects(last);
  assert.deepEqual(drawn.map((ref) => JSON.parse(objectValue(tags[ref])["/QARNStampV1"].slice(2)).values.approver), ["First", "Second"]);
  assert.deepEqual(stampObjects(last), { tagged: 2, images: 2, masks: 2 }, "only the last save's stamps are in the file");

  // The page looks exactly as after the first save: one drawn copy of each stamp.
  const first = renderPage(saves[0], 1, 72);
  const third = renderPage(last, 1, 72);
  assert.ok(first.data.equals(third.data), "the third save renders pixel for pixel as the first");
});

// Object numbers and the order of objects may differ between saves by a few bytes; nothing
// may add up.
const SIZE_SLACK_BYTES = 300;

test("reopened and saved five times, a file keeps the size of its first save", async (t) => {
  const base = await makePdf({ pages: [{}, {}] });
  let records = [stampRecord(1, "First"), stampRecord(1, "Second", 200, 400, 300), stampRecord(2, "Third")];
  let cleaned = base;
  const saves = [];
  for (let round = 1; round <= 5; round++) {
    const saved = await driver.writeOk(cleaned, records);
    saves.push(saved);
    ({ data: cleaned, records } = await driver.read(saved));
    assert.equal(records.length, 3);
  }
  const [first] = saves;
  const firstObjects = Object.keys(pdfObjects(first)).length;
  t.diagnostic(`sizes: ${saves.map((saved) => saved.length).join(", ")} bytes`);
  saves.forEach((saved, round) => {
    assert.ok(qpdfCheck(saved).ok, `save ${round + 1}: ${qpdfCheck(saved).output}`);
    assert.deepEqual(stampObjects(saved), { tagged: 3, images: 3, masks: 3 }, `save ${round + 1}`);
    assert.equal(Object.keys(pdfObjects(saved)).length, firstObjects, `save ${round + 1}: no more objects`);
    assert.ok(Math.abs(saved.length - first.length) <= SIZE_SLACK_BYTES, `save ${round + 1}: ${saved.length} bytes, first ${first.length}`);
    for (const { contents } of pageContents(saved)) {
      const texts = contents.map((ref) => streamText(saved, ref));
      assert.deepEqual([texts.indexOf("q\n"), texts.lastIndexOf("q\n")], [0, 0], `save ${round + 1}: one q wrapper, in front`);
    }
  });
  for (const n of [1, 2]) {
    assert.ok(renderPage(saves[4], n, 72).data.equals(renderPage(first, n, 72).data), `page ${n} renders as after the first save`);
  }
});
