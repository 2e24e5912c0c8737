// The one shared stamp artwork image and the drawing of one stamp picture from it.
// Nothing here touches the DOM until a function is called, so Node can import the module.
import { STAMP_HEIGHT, STAMP_WIDTH } from "./stamp-record.js";

// Where the picture is painted: the two date-format hints and the middle line are cleared,
// the middle line comes back from the artwork stretched across the stamp, and each value is
// written from its slot's left end at its baseline, shrunk until it fits the slot's width.
export const STAMP_GEOMETRY = Object.freeze({
  erased: [
    [1530, 340, 355, 75],
    [1565, 612, 320, 45],
    [120, 425, 1770, 85],
  ],
  middleSource: [125, 430, 1390, 75],
  middleTarget: [125, 425, 1750, 85],
  slots: [
    { key: "until", date: true, x: 685, y: 392, maxWidth: 825, size: 90 },
    { key: "approver", date: false, x: 600, y: 590, maxWidth: 725, size: 105 },
    { key: "authorized", date: true, x: 1565, y: 590, maxWidth: 320, size: 65 },
  ],
});

const INK = "#0c429e";
const SMALLEST_SIZE = 16;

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
  for (const [x, y, w, h] of STAMP_GEOMETRY.erased) ctx.clearRect(x, y, w, h);
  ctx.drawImage(artwork, ...STAMP_GEOMETRY.middleSource, ...STAMP_GEOMETRY.middleTarget);
  ctx.fillStyle = INK;
  ctx.textBaseline = "alphabetic";
  for (const slot of STAMP_GEOMETRY.slots) {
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
