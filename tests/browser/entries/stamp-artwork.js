// Test page for the stamp renderer: the module's functions plus small pixel helpers, so that a
// test asks for a picture and gets back only the few numbers it checks.
import {
  STAMP_GEOMETRY, formatStampDate, isStampArtworkReady, renderStamp, stampArtworkReady,
  startStampArtwork,
} from "../../../editor/stamp-artwork.js";

const W = 1997, H = 788;

const pixelsOf = (canvas) => canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;

function paint(values, canvas = document.createElement("canvas")) {
  renderStamp(canvas, values);
  return canvas;
}

// The artwork as it is, without any of the renderer's changes.
function artworkPixels() {
  const c = document.createElement("canvas");
  c.width = W;
  c.height = H;
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => {
      c.getContext("2d").drawImage(image, 0, 0);
      resolve(pixelsOf(c));
    };
    image.onerror = reject;
    image.src = "/assets/stamp.png";
  });
}

const inRect = (x, y, [rx, ry, rw, rh]) => x >= rx && x < rx + rw && y >= ry && y < ry + rh;

// Bounding box [x0, x1, y0, y1] of the pixels that pass `keep(index, x, y)`, or null.
function boxOf(keep) {
  let x0 = W, x1 = -1, y0 = H, y1 = -1;
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      if (!keep((y * W + x) * 4, x, y)) continue;
      x0 = Math.min(x0, x); x1 = Math.max(x1, x);
      y0 = Math.min(y0, y); y1 = Math.max(y1, y);
    }
  }
  return x1 < 0 ? null : [x0, x1, y0, y1];
}

const differs = (a, b) => (i) => a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2] || a[i + 3] !== b[i + 3];

// Runs `run` with every text measurement and every text drawn on 2D contexts recorded: one
// entry per text drawn, with the pixel sizes measured for it before, in order.
function spyOnText(run) {
  const proto = CanvasRenderingContext2D.prototype;
  const { measureText, fillText } = proto;
  const drawn = [];
  let sizes = [];
  const sizeOf = (font) => Number(/(\d+)px/.exec(font)[1]);
  proto.measureText = function (text) {
    sizes.push(sizeOf(this.font));
    return measureText.call(this, text);
  };
  proto.fillText = function (text, x, y, ...rest) {
    drawn.push({ text, x, y, font: this.font, size: sizeOf(this.font), fill: this.fillStyle, limit: rest.length, sizes });
    sizes = [];
    return fillText.call(this, text, x, y, ...rest);
  };
  try {
    run();
  } finally {
    proto.measureText = measureText;
    proto.fillText = fillText;
  }
  return drawn;
}

window.stampPage = {
  STAMP_GEOMETRY, formatStampDate, isStampArtworkReady, stampArtworkReady, startStampArtwork,
  renderStamp, paint, pixelsOf, artworkPixels, boxOf, differs, inRect, spyOnText, W, H,
};
window.stampPageReady = true;
