// Draws vector shapes and texts in headless chromium's 2D canvas and reads the coverage back.
// The browser is used only as a font rasterizer; everything after the coverage is plain code.
import { readFileSync } from "node:fs";
import { launchBrowser } from "../../tests/support/browser.mjs";

// Runs inside the page. Loads the font files, draws `scene` at `scale` times its size and keeps
// the canvas for `readRows`. Shapes: frames (evenodd rounded rectangles), bars, fitted texts.
async function drawScene({ scene, fonts, scale: S }) {
  for (const font of fonts) {
    const bytes = Uint8Array.from(atob(font.data), (c) => c.charCodeAt(0));
    const face = new FontFace(font.family, bytes, { weight: font.weight });
    document.fonts.add(await face.load());
  }
  const fontOf = (t) => `${t.weight ?? 700} 100px "${t.family}"`;

  // Ink box of a text drawn at 100px, in font pixels relative to its origin and baseline,
  // found on pixels at least half covered at eight times that size.
  function inkBox(t, text) {
    const M = 8;
    const probe = document.createElement("canvas").getContext("2d");
    probe.font = fontOf(t);
    probe.letterSpacing = `${t.letterSpacing ?? 0}px`;
    const m = probe.measureText(text);
    const pad = 40;
    const w = Math.ceil((m.width + 2 * pad) * M), h = Math.ceil(200 * M);
    const c = document.createElement("canvas");
    c.width = w;
    c.height = h;
    const ctx = c.getContext("2d", { willReadFrequently: true });
    ctx.setTransform(M, 0, 0, M, pad * M, 150 * M);
    ctx.font = fontOf(t);
    ctx.letterSpacing = `${t.letterSpacing ?? 0}px`;
    ctx.fillText(text, 0, 0);
    const a = ctx.getImageData(0, 0, w, h).data;
    let x0 = w, x1 = -1, y0 = h, y1 = -1;
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        if (a[(y * w + x) * 4 + 3] >= 128) {
          if (x < x0) x0 = x;
          if (x > x1) x1 = x;
          if (y < y0) y0 = y;
          if (y > y1) y1 = y;
        }
      }
    }
    return { left: x0 / M - pad, right: (x1 + 1) / M - pad, top: y0 / M - 150, bottom: (y1 + 1) / M - 150 };
  }

  function fillText(ctx, t) {
    const e = t.embolden ?? 0;
    const box = inkBox(t, t.text);
    const capTop = inkBox(t, "H").top;
    const sx = (t.right - t.left - 2 * e) / (box.right - box.left);
    const tx = t.left + e - sx * box.left;
    // Each band maps a source interval [s0, s1] onto the target interval [t0, t1]; a thickened
    // text is fitted into its box shrunk by the thickening.
    const top = t.top + e, baseline = t.baseline - e;
    const bands = [];
    if (t.capTop !== undefined) {
      bands.push([box.top, capTop, top, t.capTop + e], [capTop, 0, t.capTop + e, baseline]);
    } else {
      bands.push([box.top, 0, top, baseline]);
    }
    if (t.bottom !== undefined && box.bottom > 0) bands.push([0, box.bottom, baseline, t.bottom - e]);
    bands.forEach(([s0, s1, t0, t1], i) => {
      const sy = (t1 - t0) / (s1 - s0);
      const ty = t0 - sy * s0;
      const clipTop = i === 0 ? 0 : t0 * S;
      const clipBottom = i === bands.length - 1 ? ctx.canvas.height : t1 * S;
      ctx.save();
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.beginPath();
      ctx.rect(0, clipTop, ctx.canvas.width, clipBottom - clipTop);
      ctx.clip();
      ctx.setTransform(sx * S, 0, 0, sy * S, tx * S, ty * S);
      ctx.font = fontOf(t);
      ctx.letterSpacing = `${t.letterSpacing ?? 0}px`;
      ctx.fillText(t.text, 0, 0);
      ctx.restore();
    });
  }

  // Thickens a text by drawing its picture at every whole offset on a ring of radius `e`.
  function fillBoldText(ctx, t) {
    const layer = document.createElement("canvas");
    layer.width = ctx.canvas.width;
    layer.height = ctx.canvas.height;
    const layerCtx = layer.getContext("2d");
    layerCtx.fillStyle = ctx.fillStyle;
    fillText(layerCtx, t);
    const r = Math.round(t.embolden * S);
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    for (let dy = -r; dy <= r; dy++) {
      for (let dx = -r; dx <= r; dx++) {
        const d = Math.hypot(dx, dy);
        if (d <= r && (d > r - 1.5 || (dx === 0 && dy === 0))) ctx.drawImage(layer, dx, dy);
      }
    }
    ctx.restore();
  }

  const canvas = document.createElement("canvas");
  canvas.width = Math.round(scene.width * S);
  canvas.height = Math.round(scene.height * S);
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  ctx.setTransform(S, 0, 0, S, 0, 0);
  ctx.fillStyle = "#000";
  const roundRect = ([x0, y0, x1, y1], r) => ctx.roundRect(x0, y0, x1 - x0, y1 - y0, r);
  for (const f of scene.frames ?? []) {
    ctx.beginPath();
    roundRect(f.outer, f.outerRadius);
    roundRect(f.inner, f.innerRadius);
    ctx.fill("evenodd");
  }
  for (const [x0, y0, x1, y1] of scene.bars ?? []) ctx.fillRect(x0, y0, x1 - x0, y1 - y0);
  // Paths in scene units, filled and/or stroked; a paint is a colour or a linear gradient
  // { linear: [x0, y0, x1, y1], stops: [[offset, colour], ...] }.
  const paint = (p) => {
    if (typeof p === "string") return p;
    const g = ctx.createLinearGradient(...p.linear);
    for (const [offset, colour] of p.stops) g.addColorStop(offset, colour);
    return g;
  };
  for (const shape of scene.paths ?? []) {
    const path = new Path2D(shape.d);
    ctx.save();
    if (shape.fill) {
      ctx.fillStyle = paint(shape.fill);
      ctx.fill(path, shape.rule ?? "nonzero");
    }
    if (shape.stroke) {
      ctx.strokeStyle = paint(shape.stroke);
      ctx.lineWidth = shape.width;
      ctx.lineCap = shape.cap ?? "butt";
      ctx.lineJoin = shape.join ?? "miter";
      ctx.stroke(path);
    }
    ctx.restore();
  }
  for (const t of scene.texts ?? []) {
    ctx.fillStyle = t.fill ?? "#000";
    (t.embolden ? fillBoldText : fillText)(ctx, t);
  }
  window.sceneCanvas = canvas;
  return [canvas.width, canvas.height];
}

function readRows({ y, rows, channels }) {
  const c = window.sceneCanvas;
  const data = c.getContext("2d").getImageData(0, y, c.width, rows).data;
  const out = new Uint8Array((data.length / 4) * channels.length);
  for (let i = 0, j = 0; i < data.length; i += 4) for (const k of channels) out[j++] = data[i + k];
  let text = "";
  for (let i = 0; i < out.length; i += 0x8000) text += String.fromCharCode(...out.subarray(i, i + 0x8000));
  return btoa(text);
}

// One headless page that rasterizes scenes (see drawScene) at `scale` times their size and
// answers the alpha channel alone, or RGBA when `rgba` is set.
export async function openRasterizer() {
  const browser = await launchBrowser();
  const page = await browser.newPage();
  return {
    async rasterize(scene, { scale = 1, fonts = [], rgba = false } = {}) {
      const fontData = fonts.map((f) => ({ ...f, data: readFileSync(f.file).toString("base64") }));
      const [width, height] = await page.evaluate(drawScene, { scene, fonts: fontData, scale });
      const channels = rgba ? [0, 1, 2, 3] : [3];
      const pixels = new Uint8Array(width * height * channels.length);
      const step = Math.max(1, Math.floor(4e6 / width));
      for (let y = 0; y < height; y += step) {
        const rows = Math.min(step, height - y);
        const strip = Buffer.from(await page.evaluate(readRows, { y, rows, channels }), "base64");
        pixels.set(strip, y * width * channels.length);
      }
      return { width, height, pixels };
    },
    close: () => browser.close(),
  };
}
