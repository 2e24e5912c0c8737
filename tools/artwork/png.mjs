// A minimal PNG writer and reader for 8-bit RGBA pictures: the writer emits exactly IHDR, one
// IDAT and IEND, so the output holds nothing a canvas export would add.
import { deflateSync, inflateSync } from "node:zlib";

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

export function crc32(bytes) {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, "latin1");
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The value that row filter `type` predicts for byte `i` of row `y` from the unfiltered bytes.
function predict(type, pixels, y, i, stride) {
  if (type === 0) return 0;
  const row = y * stride;
  const a = i >= 4 ? pixels[row + i - 4] : 0;
  const b = y > 0 ? pixels[row - stride + i] : 0;
  if (type === 1) return a;
  if (type === 2) return b;
  if (type === 3) return (a + b) >> 1;
  if (type === 4) return paeth(a, b, i >= 4 && y > 0 ? pixels[row - stride + i - 4] : 0);
  throw new Error(`unknown row filter ${type}`);
}

// Filters every row with the filter that leaves the smallest sum of absolute byte values, the
// usual heuristic; any choice decodes to the same pixels.
function filterRows(rgba, width, height) {
  const stride = width * 4;
  const out = Buffer.alloc((stride + 1) * height);
  const candidate = Buffer.alloc(stride);
  const best = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const row = y * stride;
    let bestType = 0;
    let bestScore = Infinity;
    for (let type = 0; type < 5; type++) {
      let score = 0;
      for (let i = 0; i < stride; i++) {
        const v = (rgba[row + i] - predict(type, rgba, y, i, stride)) & 0xff;
        candidate[i] = v;
        score += v < 128 ? v : 256 - v;
      }
      if (score < bestScore) {
        bestScore = score;
        bestType = type;
        candidate.copy(best);
      }
    }
    out[y * (stride + 1)] = bestType;
    best.copy(out, y * (stride + 1) + 1);
  }
  return out;
}

export function encodePng({ width, height, rgba }) {
  if (rgba.length !== width * height * 4) throw new Error("pixel buffer does not match the size");
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bits per channel
  header[9] = 6; // RGBA
  header[10] = 0; // deflate
  header[11] = 0; // adaptive filtering
  header[12] = 0; // not interlaced
  const data = deflateSync(filterRows(rgba, width, height), { level: 9 });
  return Buffer.concat([SIGNATURE, chunk("IHDR", header), chunk("IDAT", data), chunk("IEND", Buffer.alloc(0))]);
}

// Reads the chunk list and, for a non-interlaced 8-bit RGBA file, the pixels. Throws on a bad
// signature or checksum, so that a test reading a file sees every structural fault.
export function readPng(bytes) {
  const buf = Buffer.from(bytes.buffer, bytes.byteOffset, bytes.length);
  if (!buf.subarray(0, 8).equals(SIGNATURE)) throw new Error("not a PNG signature");
  const chunks = [];
  let pos = 8;
  while (pos < buf.length) {
    const length = buf.readUInt32BE(pos);
    const type = buf.toString("latin1", pos + 4, pos + 8);
    const data = buf.subarray(pos + 8, pos + 8 + length);
    if (crc32(buf.subarray(pos + 4, pos + 8 + length)) !== buf.readUInt32BE(pos + 8 + length)) {
      throw new Error(`bad checksum in chunk ${type}`);
    }
    chunks.push({ type, data });
    pos += 12 + length;
  }
  const ihdr = chunks[0]?.type === "IHDR" ? chunks[0].data : null;
  if (!ihdr) throw new Error("IHDR is not the first chunk");
  const info = {
    width: ihdr.readUInt32BE(0), height: ihdr.readUInt32BE(4), bitDepth: ihdr[8],
    colourType: ihdr[9], compression: ihdr[10], filter: ihdr[11], interlace: ihdr[12],
  };
  const result = { ...info, chunks: chunks.map((c) => c.type) };
  if (info.bitDepth !== 8 || info.colourType !== 6 || info.interlace !== 0) return result;
  const raw = inflateSync(Buffer.concat(chunks.filter((c) => c.type === "IDAT").map((c) => c.data)));
  const { width, height } = info;
  const stride = width * 4;
  if (raw.length !== (stride + 1) * height) throw new Error("image data has the wrong length");
  const rgba = new Uint8Array(stride * height);
  for (let y = 0; y < height; y++) {
    const type = raw[y * (stride + 1)];
    const src = y * (stride + 1) + 1;
    const row = y * stride;
    for (let i = 0; i < stride; i++) rgba[row + i] = (raw[src + i] + predict(type, rgba, y, i, stride)) & 0xff;
  }
  return { ...result, rgba };
}
