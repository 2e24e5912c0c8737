// The stamp artwork: the layout drawn at four times its size, worn, and written as one-colour
// RGBA whose shapes live in the alpha channel alone.
import { encodePng } from "./png.mjs";
import { wearStamp } from "./texture.mjs";
import { ARTWORK_HEIGHT, ARTWORK_WIDTH, BARS, FONTS, FRAMES, INK, TEXTS } from "./stamp-layout.mjs";

const SUPERSAMPLING = 4;

export async function makeStampArtwork(rasterizer) {
  const scene = {
    width: ARTWORK_WIDTH,
    height: ARTWORK_HEIGHT,
    frames: FRAMES,
    bars: BARS,
    texts: TEXTS.map((t) => ({ family: FONTS[0].family, ...t })),
  };
  const drawn = await rasterizer.rasterize(scene, { scale: SUPERSAMPLING, fonts: FONTS });
  const { width, height, alpha } = wearStamp(drawn.pixels, drawn.width, drawn.height, SUPERSAMPLING);
  const rgba = new Uint8Array(width * height * 4);
  for (let i = 0; i < width * height; i++) {
    rgba.set(INK, i * 4);
    rgba[i * 4 + 3] = alpha[i];
  }
  return encodePng({ width, height, rgba });
}
