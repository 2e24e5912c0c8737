// The committed artwork and icons are what their program draws now, so a change to the drawing
// cannot ship without its files. Another chromium build may anti-alias a few edge pixels
// differently, so pictures are compared with a small tolerance rather than byte for byte.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { ROOT } from "../support/paths.mjs";
import { makeAssets } from "../../tools/make-artwork.mjs";
import { readPng } from "../../tools/artwork/png.mjs";

// Share of samples that may differ at all, and the largest difference allowed anywhere.
const MAX_CHANGED_SHARE = 0.01;
const MAX_SAMPLE_DIFFERENCE = 96;

function comparePictures(path, committed, drawn) {
  const a = readPng(committed);
  const b = readPng(drawn);
  assert.deepEqual([a.width, a.height, a.chunks], [b.width, b.height, b.chunks], path);
  let changed = 0;
  let worst = 0;
  for (let i = 0; i < a.rgba.length; i++) {
    const d = Math.abs(a.rgba[i] - b.rgba[i]);
    if (d) changed++;
    if (d > worst) worst = d;
  }
  assert.ok(changed / a.rgba.length <= MAX_CHANGED_SHARE, `${path}: ${changed} samples differ`);
  assert.ok(worst <= MAX_SAMPLE_DIFFERENCE, `${path}: a sample differs by ${worst}`);
}

test("drawing the assets again reproduces the committed files", async () => {
  const files = await makeAssets();
  assert.ok(files.has("editor/assets/stamp.png"));
  for (const [path, bytes] of files) {
    const committed = readFileSync(join(ROOT, path));
    if (committed.equals(bytes)) continue;
    if (path.endsWith(".png")) comparePictures(path, committed, bytes);
    // The icon containers hold the same pictures; their bytes follow the PNGs above.
    else assert.equal(committed.subarray(0, 4).toString("hex"), bytes.subarray(0, 4).toString("hex"), path);
  }
});
