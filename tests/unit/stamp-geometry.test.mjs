import { test } from "node:test";
import assert from "node:assert/strict";
import { clampStamp, fitZoomFactor } from "../../editor/stamp-geometry.js";
import { stampHeight } from "../../editor/stamp-record.js";

test("fit width never goes below 0.1 nor above 1", () => {
  const cases = [[56, 887.4, 0.1], [887.4 / 2, 887.4, 0.5], [996, 887.4, 1], [887.4, 887.4, 1], [0, 900, 0.1]];
  for (const [inner, page, zoom] of cases) assert.equal(fitZoomFactor(inner, page), zoom, `${inner} / ${page}`);
});

test("the clamp narrows first, then pushes left and up, never past the corner", () => {
  const letter = [887.4, 1148.4];
  const cases = [
    // x, y, w, page -> x, y, w
    [[35, 50, 460], letter, [35, 50, 460]],
    [[800, 1100, 400], letter, [487.4, 1148.4 - stampHeight(400), 400]],
    [[50000, 0, 10000], letter, [0, 0, 887.4]],
    [[35, 50, 460], [290, 145], [0, 145 - stampHeight(290), 290]],
    // A page lower than wide: the width that makes the stamp exactly as high as the page.
    [[35, 50, 460], [435, 72.5], [35, 0, (72.5 * 1997) / 788]],
    // No lower bound on the width.
    [[1, 2, 12.5], letter, [1, 2, 12.5]],
  ];
  for (const [[x, y, w], [pw, ph], expected] of cases) {
    const placed = clampStamp(x, y, w, pw, ph);
    assert.deepEqual([placed.x, placed.y, placed.w], expected, `${x},${y},${w} on ${pw}x${ph}`);
    assert.ok(placed.y + stampHeight(placed.w) <= ph + 1e-9 && placed.x + placed.w <= pw);
  }
});
