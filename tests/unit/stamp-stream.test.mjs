import { test } from "node:test";
import assert from "node:assert/strict";
import { inflateSync } from "node:zlib";
import { deflate, pdfNumber, splitSamples, stampStreamText } from "../../editor/stamp-stream.js";

const QUARTER_COS = Math.cos(Math.PI / 2);
const HALF_SIN = Math.sin(Math.PI);

test("numbers are written in the shortest plain decimal text that reads back exactly", () => {
  const cases = [
    [0, "0"],
    [-0, "0"],
    [35, "35"],
    [-1, "-1"],
    [24.137931034482758, "24.137931034482758"],
    [0.000001, "0.000001"],
    [1e-7, "0.0000001"],
    [9.9e-7, "0.00000099"],
    [QUARTER_COS, "0.00000000000000006123233995736766"],
    [-HALF_SIN, "-0.00000000000000012246467991473532"],
    [1.4210854715202004e-14, "0.000000000000014210854715202004"],
    [5e-324, `0.${"0".repeat(323)}5`],
    [1e21, "1000000000000000000000"],
    [-1.5e22, "-15000000000000000000000"],
    [123456789012345680000, "123456789012345680000"],
  ];
  for (const [value, text] of cases) {
    assert.equal(pdfNumber(value), text, `${value}`);
    assert.ok(!/e/i.test(text));
    assert.ok(Object.is(Number(text), value === 0 ? 0 : value), `${text} reads back as ${value}`);
  }
});

test("random doubles of every magnitude survive the round trip", () => {
  const view = new DataView(new ArrayBuffer(8));
  for (let i = 0; i < 20000; i++) {
    view.setUint32(0, (Math.random() * 2 ** 32) >>> 0);
    view.setUint32(4, (Math.random() * 2 ** 32) >>> 0);
    const value = view.getFloat64(0);
    if (!Number.isFinite(value) || value === 0) continue;
    const text = pdfNumber(value);
    assert.match(text, /^-?\d+(\.\d+)?$/);
    assert.equal(Number(text), value, text);
  }
});

test("non-finite numbers are refused rather than written into a content stream", () => {
  for (const value of [NaN, Infinity, -Infinity]) assert.throws(() => pdfNumber(value), RangeError);
});

test("the seven lines of a stamp stream", async (t) => {
  const cases = [
    {
      name: "upright page",
      placement: { x: 24.137931034482758, y: 632.3363666188937, width: 317.2413793103448, height: 125.18087476041649, rotation: 0 },
      lines: [
        "1 0 0 1 24.137931034482758 632.3363666188937 cm",
        "1 0 0 1 0 0 cm",
        "317.2413793103448 0 0 125.18087476041649 0 0 cm",
      ],
    },
    {
      name: "quarter turn",
      placement: { x: 203.7307961942914, y: 30.799999999999994, width: 404.79999999999995, height: 159.7307961942914, rotation: 90 },
      lines: [
        "1 0 0 1 203.7307961942914 30.799999999999994 cm",
        "0.00000000000000006123233995736766 1 -1 0.00000000000000006123233995736766 0 0 cm",
        "404.79999999999995 0 0 159.7307961942914 0 0 cm",
      ],
    },
    {
      name: "half turn",
      placement: { x: 587.8620689655172, y: 159.66386661581063, width: 317.2413793103448, height: 125.18087476041649, rotation: 180 },
      lines: [
        "1 0 0 1 587.8620689655172 159.66386661581063 cm",
        "-1 0.00000000000000012246467991473532 -0.00000000000000012246467991473532 -1 0 0 cm",
        "317.2413793103448 0 0 125.18087476041649 0 0 cm",
      ],
    },
    {
      name: "three quarter turn",
      placement: { x: 408.2692038057086, y: 761.2, width: 404.8, height: 159.7307961942914, rotation: 270 },
      lines: [
        "1 0 0 1 408.2692038057086 761.2 cm",
        "-0.00000000000000018369701987210297 -1 1 -0.00000000000000018369701987210297 0 0 cm",
        "404.8 0 0 159.7307961942914 0 0 cm",
      ],
    },
  ];
  for (const { name, placement, lines } of cases) {
    await t.test(name, () => {
      const expected = ["q", ...lines, "1 0 0 1 0 0 cm", "/Image-123 Do", "Q", ""].join("\n");
      assert.equal(stampStreamText(placement, "/Image-123"), expected);
    });
  }
});

test("canvas samples are split into colour and alpha, noting any transparency", () => {
  const rgba = Uint8Array.of(12, 66, 158, 255, 0, 0, 0, 0, 12, 66, 158, 128);
  const { rgb, alpha, translucent } = splitSamples(rgba);
  assert.deepEqual([...rgb], [12, 66, 158, 0, 0, 0, 12, 66, 158]);
  assert.deepEqual([...alpha], [255, 0, 128]);
  assert.equal(translucent, true);
  assert.equal(splitSamples(Uint8Array.of(1, 2, 3, 255, 4, 5, 6, 255)).translucent, false);
});

test("deflate writes the zlib format", async () => {
  const data = new TextEncoder().encode("q\n".repeat(5000));
  const compressed = await deflate(data);
  assert.equal(compressed[0] & 0x0f, 8, "zlib header names deflate");
  assert.equal(((compressed[0] << 8) | compressed[1]) % 31, 0, "zlib header check bits");
  assert.deepEqual(new Uint8Array(inflateSync(compressed)), data);
});
