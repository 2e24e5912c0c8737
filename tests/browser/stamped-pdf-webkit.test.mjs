// The stamped-PDF writer, minified as it ships, inside the real host's web view (WebKitGTK) under
// the page's own policy: the compression workers made from functions' source text, the
// platform's zlib and the canvas samples must behave there as in chromium.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { inflateSync } from "node:zlib";
import { hostSkip, startHostWindow } from "../support/host-window.mjs";
import { stampRecord, stampedPdfScript } from "../support/stamped-pdf-page.mjs";
import { makePdf, objectValue, pageContents, pdfObjects, qpdfCheck, streamData } from "../support/pdf-tools.mjs";

const skip = hostSkip;

let hostWindow;
let host;
let script;
before(async () => {
  if (skip) return;
  // As a classic script: the page's policy admits no module from elsewhere, and the test
  // control runs a script body.
  script = (await stampedPdfScript("iife")).text;
  hostWindow = await startHostWindow();
  host = hostWindow.host;
});
after(() => hostWindow?.stop());

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
const lines = (bytes, ref) => streamData(bytes, ref).toString("latin1").split("\n");

test("stamps written in the host's web view have the same file shapes as in chromium", { skip }, async () => {
  const base = await makePdf({ pages: [{}, { rotate: 90 }] });
  const records = [stampRecord(1), stampRecord(2), stampRecord(1, "Second on page 1", 200, 600, 300)];
  const report = await host.evaluate(`
    const violations = [];
    document.addEventListener("securitypolicyviolation", (e) => violations.push(e.effectiveDirective));
    ${script}
    await window.stampedPdfReady;
    const written = await window.stampedPdf.write(${JSON.stringify(Buffer.from(base).toString("base64"))},
      ${JSON.stringify(records)});
    const picture = await window.stampedPdf.stampPicture(${JSON.stringify(records[0].values)});
    return { ...written, picture, violations };
  `);
  assert.equal(report.error, undefined);
  assert.deepEqual(report.violations, []);
  assert.ok(report.baseUnchanged && report.listUnchanged && report.rendererUsable);
  const bytes = new Uint8Array(Buffer.from(report.bytes, "base64"));
  const check = qpdfCheck(bytes);
  assert.ok(check.ok, check.output);

  const objects = pdfObjects(bytes);
  const [p1, p2] = pageContents(bytes);
  assert.equal(p1.contents.length, 5, "q wrapper, the page's stream, Q wrapper, two stamps");
  assert.deepEqual(lines(bytes, p1.contents[3]).slice(1, 4), [
    "1 0 0 1 24.137931034482758 632.3363666188937 cm",
    "1 0 0 1 0 0 cm",
    "317.2413793103448 0 0 125.18087476041649 0 0 cm",
  ]);
  assert.deepEqual(lines(bytes, p2.contents[3]).slice(1, 4), [
    "1 0 0 1 203.7307961942914 30.799999999999994 cm",
    "0.00000000000000006123233995736766 1 -1 0.00000000000000006123233995736766 0 0 cm",
    "404.79999999999995 0 0 159.7307961942914 0 0 cm",
  ]);

  // The first stamp's image holds exactly the samples that this web view's canvas paints.
  const name = /^\/(Image-\d+) Do$/.exec(lines(bytes, p1.contents[3])[5])[1];
  const imageRef = objectValue(objects[p1.object])["/Resources"]["/XObject"][`/${name}`];
  const maskRef = objectValue(objects[imageRef])["/SMask"];
  assert.equal(sha256(inflateSync(streamData(bytes, imageRef, { raw: true }))), report.picture.rgb);
  assert.equal(sha256(inflateSync(streamData(bytes, maskRef, { raw: true }))), report.picture.alpha);
});
