import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { inflateSync } from "node:zlib";
import { bundleEntry, startSession } from "../support/browser.mjs";
import {
  encryptPdf, fileDictEntries, inkBox, isStampInk, makePdf, objectValue, pageContents, pdfObjects,
  qpdfCheck, renderPage, streamData,
} from "../support/pdf-tools.mjs";
import { encodeStampTag, stampHeight } from "../../editor/stamp-record.js";

let session;
let page;
before(async () => {
  session = await startSession();
  await bundleEntry("tests/browser/entries/stamped-pdf.js", "stamped-pdf");
  page = await session.newPage("/test/stamped-pdf.html");
  await page.waitForFunction(() => window.stampedPdfReady);
});
after(() => session.close());

const toBase64 = (bytes) => Buffer.from(bytes).toString("base64");
const values = (approver) => ({ until: "2026-06-30", approver, authorized: "2025-12-17" });
const stamp = (pageNumber, approver = "Authorized staff member", x = 35, y = 50, w = 460) =>
  ({ version: 1, page: pageNumber, x, y, w, values: values(approver) });

// Runs the writer in the page. Whatever the outcome, the base bytes, the stamp list and the
// renderer document must come through unchanged.
async function write(base, records) {
  const report = await page.evaluate(([b, r]) => window.stampedPdf.write(b, r), [toBase64(base), records]);
  assert.ok(report.baseUnchanged, "the base bytes are unchanged");
  assert.ok(report.listUnchanged, "the stamp list is unchanged");
  assert.ok(report.rendererUsable, "the renderer document still answers");
  if (report.bytes) report.bytes = new Uint8Array(Buffer.from(report.bytes, "base64"));
  return report;
}

async function writeOk(base, records) {
  const { bytes, error } = await write(base, records);
  assert.equal(error, undefined);
  const check = qpdfCheck(bytes);
  assert.ok(check.ok, check.output);
  return bytes;
}

const keys = (bytes, ref) => fileDictEntries(bytes, ref).map(([key]) => key);
const text = (buffer) => buffer.toString("latin1");
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

// A stamp stream as the file holds it: its dictionary keys in file order, its tag's value text,
// its decoded lines, and the image it paints (looked up in the page's resources).
function stampStream(bytes, objects, pageRef, ref) {
  const lines = text(streamData(bytes, ref)).split("\n");
  const name = /^\/(Image-\d{1,10}) Do$/.exec(lines[5])?.[1];
  assert.ok(name, `line 6 paints an image: ${lines[5]}`);
  const imageRef = objectValue(objects[pageRef])["/Resources"]["/XObject"][`/${name}`];
  return {
    keys: keys(bytes, ref),
    tag: Object.fromEntries(fileDictEntries(bytes, ref))["/QARNStampV1"],
    record: JSON.parse(objectValue(objects[ref])["/QARNStampV1"].replace(/^u:/, "")),
    lines,
    name,
    imageRef,
  };
}

test("stamps land where the preview showed them on every page geometry", async (t) => {
  const geometries = [
    { name: "upright page", spec: {} },
    { name: "quarter turn", spec: { rotate: 90 } },
    { name: "half turn", spec: { rotate: 180 } },
    { name: "three quarter turn", spec: { rotate: 270 } },
    { name: "user unit 2", spec: { userUnit: 2 } },
    { name: "offset media box", spec: { mediaBox: [10, 20, 622, 812] } },
    { name: "crop box", spec: { cropBox: [50, 100, 350, 400] } },
  ];
  const base = await makePdf({ pages: geometries.map((g) => g.spec) });
  assert.ok(qpdfCheck(base).ok);
  const records = geometries.map((g, i) => (g.spec.cropBox ? stamp(i + 1, "Crop", 40, 60, 300) : stamp(i + 1)));
  const bytes = await writeOk(base, records);
  const objects = pdfObjects(bytes);
  const before = pageContents(base);
  const after = pageContents(bytes);
  const viewports = await page.evaluate((b) => window.stampedPdf.previewPages(b), toBase64(base));
  const picture = await page.evaluate((v) => window.stampedPdf.stampPicture(v), records[0].values);
  const streams = [];

  for (const [i, { name }] of geometries.entries()) {
    await t.test(name, () => {
      const [q, own, Q, stampRef, ...rest] = after[i].contents;
      assert.deepEqual([own, rest], [before[i].contents[0], []], "wrapped earlier content, then the stamp");
      assert.equal(text(streamData(bytes, q)), "q\n");
      assert.equal(text(streamData(bytes, Q)), "Q\n");
      const s = stampStream(bytes, objects, after[i].object, stampRef);
      streams.push(s);
      assert.deepEqual(s.keys, ["/Filter", "/QARNStampV1", "/Length"]);
      assert.equal(s.tag, encodeStampTag(records[i]).toString());
      assert.equal(JSON.stringify(s.record), JSON.stringify(records[i]));
      assert.equal(s.lines.length, 8);
      assert.deepEqual([s.lines[0], s.lines[4], s.lines[6], s.lines[7]], ["q", "1 0 0 1 0 0 cm", "Q", ""]);

      // Ink of the stamp picture, mapped into the previewed rectangle, as fractions of the page.
      const { x, y, w } = records[i];
      const h = stampHeight(w);
      const viewport = viewports[i];
      const expected = {
        x0: (x + (picture.ink.x0 * w) / 1997) / viewport.width,
        x1: (x + (picture.ink.x1 * w) / 1997) / viewport.width,
        y0: (y + (picture.ink.y0 * h) / 788) / viewport.height,
        y1: (y + (picture.ink.y1 * h) / 788) / viewport.height,
      };
      const rendered = renderPage(bytes, i + 1, 100);
      const box = inkBox(rendered, isStampInk);
      assert.ok(box, "the stamp's ink shows");
      for (const side of ["x0", "x1"]) assert.ok(Math.abs(box[side] - expected[side] * rendered.width) <= 2, `${side}: ${box[side]} vs ${expected[side] * rendered.width}`);
      for (const side of ["y0", "y1"]) assert.ok(Math.abs(box[side] - expected[side] * rendered.height) <= 2, `${side}: ${box[side]} vs ${expected[side] * rendered.height}`);
    });
  }

  await t.test("the exact lines of the upright page, the quarter turn and the user unit page", () => {
    const middle = (s) => s.lines.slice(1, 4);
    assert.deepEqual(middle(streams[0]), [
      "1 0 0 1 24.137931034482758 632.3363666188937 cm",
      "1 0 0 1 0 0 cm",
      "317.2413793103448 0 0 125.18087476041649 0 0 cm",
    ]);
    assert.deepEqual(middle(streams[1]), [
      "1 0 0 1 203.7307961942914 30.799999999999994 cm",
      "0.00000000000000006123233995736766 1 -1 0.00000000000000006123233995736766 0 0 cm",
      "404.79999999999995 0 0 159.7307961942914 0 0 cm",
    ]);
    assert.deepEqual(middle(streams[4]), [
      "1 0 0 1 23.799999999999997 634.5716574862292 cm",
      "1 0 0 1 0 0 cm",
      "312.79999999999995 0 0 123.42834251377064 0 0 cm",
    ]);
  });

  await t.test("each stamp is one image of the canvas's own samples with its soft mask", () => {
    const s = streams[0];
    const imageEntries = fileDictEntries(bytes, s.imageRef);
    assert.deepEqual(imageEntries.map(([key]) => key), [
      "/Type", "/Subtype", "/BitsPerComponent", "/Width", "/Height", "/ColorSpace", "/SMask", "/Filter", "/Length",
    ]);
    assert.deepEqual(imageEntries.slice(0, 6).map(([, v]) => v), ["/XObject", "/Image", "8", "1997", "788", "/DeviceRGB"]);
    assert.equal(imageEntries[7][1], "/FlateDecode");
    const maskRef = imageEntries[6][1];
    const maskEntries = fileDictEntries(bytes, maskRef);
    assert.deepEqual(maskEntries.slice(0, -1), [
      ["/Type", "/XObject"], ["/Subtype", "/Image"], ["/Height", "788"], ["/Width", "1997"],
      ["/BitsPerComponent", "8"], ["/ColorSpace", "/DeviceGray"], ["/Decode", "[ 0 1 ]"], ["/Filter", "/FlateDecode"],
    ]);
    assert.equal(maskEntries.at(-1)[0], "/Length");
    // zlib format without a predictor: Node's inflate gives back exactly the canvas's samples.
    const rgb = inflateSync(streamData(bytes, s.imageRef, { raw: true }));
    const alpha = inflateSync(streamData(bytes, maskRef, { raw: true }));
    assert.equal(rgb.length, 1997 * 788 * 3);
    assert.equal(sha256(rgb), picture.rgb);
    assert.equal(sha256(alpha), picture.alpha);
    const images = new Set(streams.map((x) => x.imageRef));
    assert.equal(images.size, streams.length, "one image per stamp, even for equal values");
  });
});
