// The one shared stamp artwork image and the drawing of one stamp picture from it.
// Nothing here touches the DOM until a function is called, so Node can import the module.

export const STAMP_WIDTH = 1997;
export const STAMP_HEIGHT = 788;

// The two date-format hints and the middle line are cleared; the middle line then comes back
// from the artwork stretched across the stamp.
const ERASED = [
  [1530, 340, 355, 75],
  [1565, 612, 320, 45],
  [120, 425, 1770, 85],
];
const MIDDLE_SOURCE = [125, 430, 1390, 75];
const MIDDLE_TARGET = [125, 425, 1750, 85];

const INK = "#0c429e";
const SMALLEST_SIZE = 16;

const SLOTS = [
  { key: "until", date: true, x: 685, y: 392, maxWidth: 825, size: 90 },
  { key: "approver", date: false, x: 600, y: 590, maxWidth: 725, size: 105 },
  { key: "authorized", date: true, x: 1565, y: 590, maxWidth: 320, size: 65 },
];

let decoding = null;
let artwork = null;

// Starts decoding the artwork at `url` (relative to the page) once; later calls answer the
// same promise, which rejects with the decoding error.
export function startStampArtwork(url) {
  if (!decoding) {
    const image = new Image();
    image.src = new URL(url, document.baseURI).href;
    decoding = image.decode().then(() => {
      artwork = image;
      return image;
    });
  }
  return decoding;
}

export function stampArtworkReady() {
  return decoding ?? Promise.reject(new Error("the stamp artwork was never loaded"));
}

export function isStampArtworkReady() {
  return artwork !== null;
}

// Stored year-month-day text rearranged as month/day/year, without any calendar handling.
export function formatStampDate(text) {
  if (text === "") return "";
  return `${text.slice(5, 7)}/${text.slice(8, 10)}/${text.slice(0, 4)}`;
}

const font = (size) => `700 ${size}px Arial`;

// Paints the whole stamp picture for `values` into `canvas`, which is resized (and so emptied).
export function renderStamp(canvas, values) {
  if (!artwork) throw new Error("the stamp artwork is not decoded yet");
  canvas.width = STAMP_WIDTH;
  canvas.height = STAMP_HEIGHT;
  const ctx = canvas.getContext("2d");
  ctx.clearRect(0, 0, STAMP_WIDTH, STAMP_HEIGHT);
  ctx.drawImage(artwork, 0, 0);
  for (const [x, y, w, h] of ERASED) ctx.clearRect(x, y, w, h);
  ctx.drawImage(artwork, ...MIDDLE_SOURCE, ...MIDDLE_TARGET);
  ctx.fillStyle = INK;
  ctx.textBaseline = "alphabetic";
  for (const slot of SLOTS) {
    const text = slot.date ? formatStampDate(values[slot.key]) : values[slot.key];
    let size = slot.size;
    ctx.font = font(size);
    while (ctx.measureText(text).width > slot.maxWidth && size > SMALLEST_SIZE) {
      size -= 1;
      ctx.font = font(size);
    }
    ctx.fillText(text, slot.x, slot.y);
  }
}
