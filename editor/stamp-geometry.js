// The geometry of the preview that needs no DOM: the fit-width zoom and the clamp that keeps a
// stamp inside its page, both in editor space.
import { STAMP_HEIGHT, STAMP_WIDTH, stampHeight } from "./stamp-record.js";

const MIN_FIT_ZOOM = 0.1;
const MAX_FIT_ZOOM = 1;

// The zoom that makes a page `pageWidth` wide fill `innerWidth`, never enlarging it beyond 100 %.
export function fitZoomFactor(innerWidth, pageWidth) {
  return Math.min(MAX_FIT_ZOOM, Math.max(MIN_FIT_ZOOM, innerWidth / pageWidth));
}

// The stamp at (x, y), `w` wide, brought inside a page `pageWidth` by `pageHeight`: first narrowed
// until it fits both ways, then pushed left or up, never past the top-left corner.
export function clampStamp(x, y, w, pageWidth, pageHeight) {
  const width = Math.min(w, pageWidth, (pageHeight * STAMP_WIDTH) / STAMP_HEIGHT);
  return {
    x: Math.max(0, Math.min(x, pageWidth - width)),
    y: Math.max(0, Math.min(y, pageHeight - stampHeight(width))),
    w: width,
  };
}
