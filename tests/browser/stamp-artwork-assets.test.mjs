// The committed artwork and icons are exactly what their program draws now, so a change to
// the drawing cannot ship without its files.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { ROOT } from "../support/paths.mjs";
import { makeAssets } from "../../tools/make-artwork.mjs";

test("drawing the assets again reproduces the committed files", async () => {
  const files = await makeAssets();
  assert.ok(files.has("editor/assets/stamp.png"));
  for (const [path, bytes] of files) {
    assert.ok(readFileSync(join(ROOT, path)).equals(bytes), `${path} differs from what tools/make-artwork.mjs draws`);
  }
});
