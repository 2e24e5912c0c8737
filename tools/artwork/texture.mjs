// The worn rubber-stamp look, made deterministically from a seed: ragged edges, pinholes and
// speckles, and patches where the ink took badly. It works on a supersampled binary mask and
// only ever takes ink away, so no shape grows past the place it was drawn at.

export function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function hash(ix, iy, seed) {
  let h = Math.imul(ix, 0x27d4eb2d) ^ Math.imul(iy, 0x165667b1) ^ Math.imul(seed, 0x9e3779b9);
  h = Math.imul(h ^ (h >>> 15), 0x85ebca6b);
  h = Math.imul(h ^ (h >>> 13), 0xc2b2ae35);
  return ((h ^ (h >>> 16)) >>> 0) / 4294967296;
}

// Smooth value noise in [0, 1) with features about `size` units across.
export function valueNoise(x, y, size, seed) {
  const fx = x / size, fy = y / size;
  const ix = Math.floor(fx), iy = Math.floor(fy);
  const u = fx - ix, v = fy - iy;
  const su = u * u * (3 - 2 * u), sv = v * v * (3 - 2 * v);
  const a = hash(ix, iy, seed), b = hash(ix + 1, iy, seed);
  const c = hash(ix, iy + 1, seed), d = hash(ix + 1, iy + 1, seed);
  return a + (b - a) * su + (c - a) * sv + (a - b - c + d) * su * sv;
}

export function fractalNoise(x, y, size, seed, octaves = 3) {
  let sum = 0, weight = 0, w = 1;
  for (let o = 0; o < octaves; o++) {
    sum += w * valueNoise(x, y, size / 2 ** o, seed + o * 101);
    weight += w;
    w /= 2;
  }
  return sum / weight;
}

const smoothstep = (a, b, x) => {
  const t = Math.min(1, Math.max(0, (x - a) / (b - a)));
  return t * t * (3 - 2 * t);
};

// Squared distance of every pixel to the nearest pixel where `mask` is 0 (Felzenszwalb and
// Huttenlocher's two-pass transform); 0 outside the ink.
export function insideDistanceSquared(mask, width, height) {
  // Far enough for any picture here, small enough that q * q still adds exactly.
  const FAR = 1e12;
  const dist = new Float64Array(width * height);
  for (let i = 0; i < dist.length; i++) dist[i] = mask[i] ? FAR : 0;
  const n = Math.max(width, height);
  const f = new Float64Array(n), d = new Float64Array(n), z = new Float64Array(n + 1);
  const v = new Int32Array(n);
  const pass = (length, get, set) => {
    for (let q = 0; q < length; q++) f[q] = get(q);
    let k = 0;
    v[0] = 0;
    z[0] = -Infinity;
    z[1] = Infinity;
    for (let q = 1; q < length; q++) {
      let s = (f[q] + q * q - (f[v[k]] + v[k] * v[k])) / (2 * q - 2 * v[k]);
      while (s <= z[k]) {
        k--;
        s = (f[q] + q * q - (f[v[k]] + v[k] * v[k])) / (2 * q - 2 * v[k]);
      }
      k++;
      v[k] = q;
      z[k] = s;
      z[k + 1] = Infinity;
    }
    k = 0;
    for (let q = 0; q < length; q++) {
      while (z[k + 1] < q) k++;
      d[q] = (q - v[k]) ** 2 + f[v[k]];
    }
    for (let q = 0; q < length; q++) set(q, d[q]);
  };
  for (let x = 0; x < width; x++) {
    pass(height, (q) => dist[q * width + x], (q, val) => { dist[q * width + x] = val; });
  }
  for (let y = 0; y < height; y++) {
    const row = y * width;
    pass(width, (q) => dist[row + q], (q, val) => { dist[row + q] = val; });
  }
  return dist;
}

// Turns the coverage of the drawn shapes (`alpha`, one byte per pixel, `scale` times the
// artwork's size) into the artwork's worn alpha channel at its own size.
export function wearStamp(alpha, width, height, scale, { seed = 1 } = {}) {
  const mask = new Uint8Array(width * height);
  for (let i = 0; i < mask.length; i++) mask[i] = alpha[i] >= 128 ? 1 : 0;
  const dist2 = insideDistanceSquared(mask, width, height);

  // Ragged edges: ink that lies closer to the edge than a noisy depth wears off. The depth is
  // mostly under a pixel of the supersampled grid, with bites up to about one artwork pixel.
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = y * width + x;
      if (!mask[i] || dist2[i] > 36) continue;
      const n = fractalNoise(x, y, 3 * scale, seed, 3);
      const depth = 5.2 * smoothstep(0.42, 0.92, n) + 0.9 * valueNoise(x, y, 1.5, seed + 7);
      if (dist2[i] <= depth * depth) mask[i] = 0;
    }
  }

  // Pinholes and speckles, larger and fewer the deeper inside a stroke they sit.
  const random = mulberry32(seed);
  const holes = Math.round((width * height) / (scale * scale) / 260);
  for (let h = 0; h < holes; h++) {
    const cx = Math.floor(random() * width), cy = Math.floor(random() * height);
    const size = random();
    if (!mask[cy * width + cx]) continue;
    const r = scale * (0.25 + 1.1 * size * size);
    const inset = Math.sqrt(dist2[cy * width + cx]);
    if (inset < r * 0.6) continue;
    const x0 = Math.max(0, Math.floor(cx - r)), x1 = Math.min(width - 1, Math.ceil(cx + r));
    const y0 = Math.max(0, Math.floor(cy - r)), y1 = Math.min(height - 1, Math.ceil(cy + r));
    for (let y = y0; y <= y1; y++) {
      for (let x = x0; x <= x1; x++) {
        const wobble = 0.75 + 0.5 * valueNoise(x, y, scale, seed + 13);
        if ((x - cx) ** 2 + (y - cy) ** 2 <= (r * wobble) ** 2) mask[y * width + x] = 0;
      }
    }
  }

  // Down to the artwork's size: the share of the supersamples that carry ink.
  const w = Math.round(width / scale), hgt = Math.round(height / scale);
  const out = new Uint8Array(w * hgt);
  const cell = scale * scale;
  for (let y = 0; y < hgt; y++) {
    for (let x = 0; x < w; x++) {
      let count = 0;
      for (let sy = 0; sy < scale; sy++) {
        const row = (y * scale + sy) * width + x * scale;
        for (let sx = 0; sx < scale; sx++) count += mask[row + sx];
      }
      if (!count) continue;
      // Patches where the ink took badly: thinner ink with a fine grain, never so thin that a
      // fully inked pixel drops under half.
      const patch = smoothstep(0.65, 0.84, fractalNoise(x, y, 90, seed + 31, 4));
      const grain = valueNoise(x, y, 2.2, seed + 47);
      const ink = 1 - patch * (0.1 + 0.32 * grain);
      out[y * w + x] = Math.round((255 * count * ink) / cell);
    }
  }
  return { width: w, height: hgt, alpha: out };
}
