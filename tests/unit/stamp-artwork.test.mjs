// The committed stamp artwork, read from its bytes: file structure, the one ink colour, where
// each element sits, and how the renderer's erase and copy rectangles and value slots fit it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { ROOT } from "../support/paths.mjs";
import { readPng } from "../../tools/artwork/png.mjs";
import { STAMP_GEOMETRY, formatStampDate } from "../../editor/stamp-artwork.js";

const png = readPng(readFileSync(join(ROOT, "editor/assets/stamp.png")));
const { width: W, height: H } = png;
const alphaAt = (x, y) => png.rgba[(y * W + x) * 4 + 3];
const HALF = 128;

// Pixel extents (inclusive) of every element, on pixels at least half opaque.
const ELEMENTS = {
  outerFrame: [58, 1941, 61, 701],
  innerFrame: [87, 1913, 95, 670],
  heading: [119, 1882, 132, 267],
  rule: [117, 1883, 290, 309],
  firstLabel: [134, 638, 337, 400],
  firstBlank: [667, 1519, 395, 407],
  firstHint: [1541, 1874, 356, 407],
  middleLine: [133, 1504, 436, 504],
  secondLabel: [133, 576, 543, 615],
  secondBlank: [595, 1328, 599, 611],
  thirdLabel: [1369, 1539, 541, 603],
  thirdBlank: [1558, 1887, 596, 607],
  secondHint: [1583, 1866, 616, 649],
};
const TOLERANCE = 2;
const SLACK = 4;

// 8-connected components of the half-opaque pixels, each with its bounding box and pixels.
function components() {
  const label = new Int32Array(W * H).fill(-1);
  const found = [];
  const stack = new Int32Array(W * H);
  for (let start = 0; start < W * H; start++) {
    if (label[start] !== -1 || png.rgba[start * 4 + 3] < HALF) continue;
    const c = { x0: W, x1: -1, y0: H, y1: -1, pixels: [] };
    let top = 0;
    stack[top++] = start;
    label[start] = found.length;
    while (top) {
      const i = stack[--top];
      const x = i % W, y = (i - x) / W;
      c.pixels.push(i);
      c.x0 = Math.min(c.x0, x); c.x1 = Math.max(c.x1, x);
      c.y0 = Math.min(c.y0, y); c.y1 = Math.max(c.y1, y);
      for (let dy = -1; dy <= 1; dy++) {
        for (let dx = -1; dx <= 1; dx++) {
          const nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= W || ny >= H) continue;
          const j = ny * W + nx;
          if (label[j] === -1 && png.rgba[j * 4 + 3] >= HALF) {
            label[j] = found.length;
            stack[top++] = j;
          }
        }
      }
    }
    found.push(c);
  }
  return found;
}

// Each component belongs to the smallest element box (widened by SLACK) that holds it whole.
function elements() {
  const byName = Object.fromEntries(Object.keys(ELEMENTS).map((n) => [n, []]));
  const stray = [];
  const area = ([x0, x1, y0, y1]) => (x1 - x0) * (y1 - y0);
  const ordered = Object.entries(ELEMENTS).sort((a, b) => area(a[1]) - area(b[1]));
  for (const c of components()) {
    const home = ordered.find(([, [x0, x1, y0, y1]]) =>
      c.x0 >= x0 - SLACK && c.x1 <= x1 + SLACK && c.y0 >= y0 - SLACK && c.y1 <= y1 + SLACK);
    (home ? byName[home[0]] : stray).push(c);
  }
  return { byName, stray };
}

const { byName, stray } = elements();
const extentOf = (parts) => [
  Math.min(...parts.map((c) => c.x0)), Math.max(...parts.map((c) => c.x1)),
  Math.min(...parts.map((c) => c.y0)), Math.max(...parts.map((c) => c.y1)),
];

test("the artwork is a bare non-interlaced 8-bit RGBA PNG of 1997 by 788", () => {
  assert.deepEqual(png.chunks, ["IHDR", "IDAT", "IEND"]);
  assert.deepEqual(
    [png.width, png.height, png.bitDepth, png.colourType, png.interlace],
    [1997, 788, 8, 6, 0],
  );
});

test("every pixel has the ink colour; the shapes and the wear lie in the alpha channel", () => {
  const counts = { clear: 0, solid: 0, partial: 0 };
  for (let i = 0; i < W * H; i++) {
    const [r, g, b, a] = png.rgba.subarray(i * 4, i * 4 + 4);
    if (r !== 12 || g !== 66 || b !== 158) assert.fail(`pixel ${i % W},${Math.floor(i / W)} is ${r},${g},${b}`);
    counts[a === 0 ? "clear" : a === 255 ? "solid" : "partial"]++;
  }
  const share = (n) => n / (W * H);
  assert.ok(share(counts.clear) > 0.66 && share(counts.clear) < 0.76, `clear ${share(counts.clear)}`);
  assert.ok(share(counts.solid) > 0.18 && share(counts.solid) < 0.28, `solid ${share(counts.solid)}`);
  assert.ok(share(counts.partial) > 0.03 && share(counts.partial) < 0.1, `partial ${share(counts.partial)}`);
});

test("nothing is drawn in the transparent margin", () => {
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      if ((x < 58 || x > 1941 || y < 61 || y > 701) && alphaAt(x, y) !== 0) {
        assert.fail(`ink at ${x},${y} outside the artwork's area`);
      }
    }
  }
});

test("every element sits at its place and nothing else is drawn", (t) => {
  assert.deepEqual(stray.map((c) => [c.x0, c.x1, c.y0, c.y1]), []);
  for (const [name, expected] of Object.entries(ELEMENTS)) {
    assert.ok(byName[name].length > 0, `${name} missing`);
    const got = extentOf(byName[name]);
    t.diagnostic(`${name}: ${got} (${got.map((v, i) => v - expected[i])})`);
    const off = got.some((v, i) => Math.abs(v - expected[i]) > TOLERANCE);
    assert.ok(!off, `${name} spans ${got}, expected ${expected}`);
  }
  // The frames are one closed band each.
  assert.equal(byName.outerFrame.length, 1);
  assert.equal(byName.innerFrame.length, 1);
});

test("the frame bands have their widths and the gap between them", (t) => {
  // Runs of half-opaque pixels along a line, as [first, last] pairs; pinholes of up to two
  // pixels do not split a run.
  const runs = (points) => {
    const out = [];
    points.forEach(([x, y], k) => {
      if (alphaAt(x, y) < HALF) return;
      const last = out.at(-1);
      if (last && k - last[1] <= 3) last[1] = k;
      else out.push([k, k]);
    });
    return out;
  };
  const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const sides = {
    left: (t) => Array.from({ length: 140 }, (_, k) => [k, t]),
    right: (t) => Array.from({ length: 140 }, (_, k) => [W - 1 - k, t]),
    top: (t) => Array.from({ length: 140 }, (_, k) => [t, k]),
    bottom: (t) => Array.from({ length: 140 }, (_, k) => [t, H - 1 - k]),
  };
  const expected = { left: 22, right: 22, top: 27, bottom: 24 };
  for (const [side, line] of Object.entries(sides)) {
    const across = side === "left" || side === "right" ? [200, 250, 380, 520, 600] : [300, 700, 1000, 1300, 1700];
    const found = across.map((t) => runs(line(t)).slice(0, 2));
    const outer = median(found.map((r) => r[0][1] - r[0][0] + 1));
    const inner = median(found.map((r) => r[1][1] - r[1][0] + 1));
    const gap = median(found.map((r) => r[1][0] - r[0][1] - 1));
    t.diagnostic(`${side}: band ${outer}, gap ${gap}, line ${inner}`);
    assert.ok(Math.abs(outer - expected[side]) <= TOLERANCE, `${side} outer band ${outer}`);
    assert.ok(inner >= 9 && inner <= 12, `${side} inner line ${inner}`);
    assert.ok(gap >= 5 && gap <= 9, `${side} gap ${gap}`);
  }
});

test("the erase and copy rectangles hold their elements and nothing else", () => {
  const inside = ([x, y, w, h], c) => c.x0 >= x && c.x1 < x + w && c.y0 >= y && c.y1 < y + h;
  const meets = ([x, y, w, h], c) =>
    c.pixels.some((i) => { const px = i % W, py = (i - px) / W; return px >= x && px < x + w && py >= y && py < y + h; });
  const [firstHint, secondHint, middle] = STAMP_GEOMETRY.erased;
  const cases = [
    [firstHint, "firstHint"],
    [secondHint, "secondHint"],
    [middle, "middleLine"],
  ];
  for (const [rect, owner] of cases) {
    for (const c of byName[owner]) assert.ok(inside(rect, c), `${owner} leaves ${rect}`);
    for (const [name, parts] of Object.entries(byName)) {
      if (name !== owner) assert.ok(!parts.some((c) => meets(rect, c)), `${name} reaches into ${rect}`);
    }
  }
  for (const c of byName.middleLine) assert.ok(inside(STAMP_GEOMETRY.middleSource, c), "middle line leaves the copy source");
});

test("each value slot sits on its blank, just inside its ends and just above it", () => {
  const blanks = { until: "firstBlank", approver: "secondBlank", authorized: "thirdBlank" };
  for (const slot of STAMP_GEOMETRY.slots) {
    const [x0, x1, y0] = extentOf(byName[blanks[slot.key]]);
    assert.ok(slot.x > x0 && slot.x - x0 < 25, `${slot.key} starts at ${slot.x} over ${x0}`);
    const end = slot.x + slot.maxWidth;
    assert.ok(end < x1 + 1 && x1 + 1 - end < 15, `${slot.key} ends at ${end} over ${x1}`);
    assert.ok(slot.y < y0 && y0 - slot.y < 12, `${slot.key} baseline ${slot.y} over ${y0}`);
  }
});

test("stored dates become month/day/year by rearranging the text", () => {
  const cases = [
    ["", ""],
    ["2026-06-30", "06/30/2026"],
    ["2025-12-17", "12/17/2025"],
    ["2024-13-45", "13/45/2024"],
    ["2026-6", "6//2026"],
    ["0000-00-00", "00/00/0000"],
  ];
  for (const [stored, drawn] of cases) assert.equal(formatStampDate(stored), drawn, stored);
});
