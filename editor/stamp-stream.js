// The bytes that one stamp adds to a PDF, computed without pdf-lib or the DOM: the number
// notation of content streams, the seven lines that draw a stamp image, the split of canvas
// pixels into colour and alpha samples, and zlib compression.

// PDF content streams know no exponent notation, and pdf-lib's own number writer loses digits
// below 1e-6 (it writes cos(pi / 2) as a different double). This writes the shortest decimal
// text that reads back as the same double, expanded in full where JavaScript would use an
// exponent; negative zero is written 0.
export function pdfNumber(value) {
  if (!Number.isFinite(value)) throw new RangeError(`${value} cannot be written as a PDF number`);
  if (value === 0) return "0";
  const text = String(value);
  const e = text.indexOf("e");
  if (e < 0) return text;
  const sign = value < 0 ? "-" : "";
  const mantissa = text.slice(sign.length, e);
  const dot = mantissa.indexOf(".");
  const digits = mantissa.replace(".", "");
  // Position of the decimal point within `digits` once the exponent is applied.
  const point = (dot < 0 ? mantissa.length : dot) + Number(text.slice(e + 1));
  if (point <= 0) return `${sign}0.${"0".repeat(-point)}${digits}`;
  if (point >= digits.length) return sign + digits + "0".repeat(point - digits.length);
  return `${sign}${digits.slice(0, point)}.${digits.slice(point)}`;
}

const matrix = (...numbers) => `${numbers.map(pdfNumber).join(" ")} cm`;

// The data of a stamp's content stream: move to the anchor, turn counter-clockwise by the
// page's rotation, stretch the unit square to the stamp's size, a zero skew, paint the image.
// `imageName` is the resource name as written in PDF, slash included ("/Image-42").
export function stampStreamText({ x, y, width, height, rotation }, imageName) {
  const radians = (rotation * Math.PI) / 180;
  const cos = Math.cos(radians);
  const sin = Math.sin(radians);
  const lines = [
    "q",
    matrix(1, 0, 0, 1, x, y),
    matrix(cos, sin, -sin, cos, 0, 0),
    matrix(width, 0, 0, height, 0, 0),
    matrix(1, 0, 0, 1, 0, 0),
    `${imageName} Do`,
    "Q",
  ];
  return lines.map((line) => `${line}\n`).join("");
}

// splitSamples and deflate must stay self-contained (no module-level names, no imports): the
// compression workers of stamp-images.js are made from their source text.

// Splits RGBA samples (canvas image data: unpremultiplied, 8 bits) into the colour samples of
// an image and the samples of its soft mask, into `rgb` and `alpha` when given (of the right
// sizes) or new arrays. `translucent` tells whether any alpha is below 255, the only case in
// which a soft mask is worth writing.
export function splitSamples(rgba, rgb = new Uint8Array((rgba.length >> 2) * 3), alpha = new Uint8Array(rgba.length >> 2)) {
  const pixels = rgba.length >> 2;
  let lowest = 255;
  for (let p = 0, i = 0, o = 0; p < pixels; p++, i += 4, o += 3) {
    rgb[o] = rgba[i];
    rgb[o + 1] = rgba[i + 1];
    rgb[o + 2] = rgba[i + 2];
    const a = rgba[i + 3];
    alpha[p] = a;
    if (a < lowest) lowest = a;
  }
  return { rgb, alpha, translucent: lowest < 255 };
}

// zlib-format Flate compression by the platform's native compressor (the web view's, or
// Node's in tests), much faster than compressing in JavaScript.
export async function deflate(bytes) {
  const stream = new CompressionStream("deflate");
  const writer = stream.writable.getWriter();
  const written = writer.write(bytes).then(() => writer.close());
  const compressed = new Uint8Array(await new Response(stream.readable).arrayBuffer());
  await written;
  return compressed;
}
