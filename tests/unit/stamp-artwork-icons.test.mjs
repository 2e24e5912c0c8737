// The product mark's files: page and bundle PNGs, and the icns and ico containers around them.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { ROOT } from "../support/paths.mjs";
import { readPng } from "../../tools/artwork/png.mjs";

const read = (path) => readFileSync(join(ROOT, path));

function assertRgbaPng(bytes, size, label) {
  const png = readPng(bytes);
  assert.deepEqual(png.chunks, ["IHDR", "IDAT", "IEND"], label);
  assert.deepEqual([png.width, png.height, png.bitDepth, png.colourType, png.interlace], [size, size, 8, 6, 0], label);
  // A tile with transparent corners and an opaque middle.
  assert.equal(png.rgba[3], 0, `${label} corner`);
  const mid = (Math.floor(size / 2) * size + Math.floor(size / 2)) * 4;
  assert.equal(png.rgba[mid + 3], 255, `${label} middle`);
}

test("page and bundle icons are 8-bit RGBA PNGs of their sizes", () => {
  const cases = [
    ["editor/assets/icons/icon16.png", 16], ["editor/assets/icons/icon32.png", 32],
    ["editor/assets/icons/icon48.png", 48], ["editor/assets/icons/icon128.png", 128],
    ["icons/32x32.png", 32], ["icons/128x128.png", 128], ["icons/128x128@2x.png", 256],
  ];
  for (const [path, size] of cases) assertRgbaPng(read(path), size, path);
});

test("icon.icns is a well-formed icns file of PNG entries", () => {
  const bytes = read("icons/icon.icns");
  assert.equal(bytes.toString("latin1", 0, 4), "icns");
  assert.equal(bytes.readUInt32BE(4), bytes.length);
  const sizes = { icp4: 16, icp5: 32, icp6: 64, ic07: 128, ic08: 256, ic09: 512, ic10: 1024, ic11: 32, ic12: 64, ic13: 256, ic14: 512 };
  const seen = [];
  let pos = 8;
  while (pos < bytes.length) {
    const type = bytes.toString("latin1", pos, pos + 4);
    const length = bytes.readUInt32BE(pos + 4);
    assert.ok(type in sizes, `unknown entry ${type}`);
    assert.ok(length > 8 && pos + length <= bytes.length, `${type} overruns the file`);
    assertRgbaPng(bytes.subarray(pos + 8, pos + length), sizes[type], type);
    seen.push(type);
    pos += length;
  }
  assert.equal(pos, bytes.length);
  assert.deepEqual(seen.sort(), Object.keys(sizes).sort());
});

test("icon.ico is a well-formed icon directory of PNG entries", () => {
  const bytes = read("icons/icon.ico");
  assert.deepEqual([bytes.readUInt16LE(0), bytes.readUInt16LE(2)], [0, 1]);
  const count = bytes.readUInt16LE(4);
  const sizes = [];
  for (let i = 0; i < count; i++) {
    const e = 6 + 16 * i;
    const size = bytes[e] || 256;
    assert.equal(bytes[e + 1] || 256, size);
    assert.deepEqual([bytes.readUInt16LE(e + 4), bytes.readUInt16LE(e + 6)], [1, 32]);
    const length = bytes.readUInt32LE(e + 8), offset = bytes.readUInt32LE(e + 12);
    assert.ok(offset >= 6 + 16 * count && offset + length <= bytes.length);
    assertRgbaPng(bytes.subarray(offset, offset + length), size, `ico ${size}`);
    sizes.push(size);
  }
  assert.deepEqual(sizes, [16, 32, 48, 256]);
});
