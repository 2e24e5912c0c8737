// Draws the stamp artwork and the product mark and writes them as the editor's and the
// bundle's assets. The output is deterministic, so running it again changes no file.
//   node_modules/.bin/node tools/make-artwork.mjs
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { ICNS_TYPES, ICO_SIZES, icns, ico } from "./artwork/icon-files.mjs";
import { makeMarks } from "./artwork/mark.mjs";
import { openRasterizer } from "./artwork/rasterize.mjs";
import { makeStampArtwork } from "./artwork/stamp.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");

const PAGE_ICONS = [16, 32, 48, 128];
const BUNDLE_PNGS = { "32x32.png": 32, "128x128.png": 128, "128x128@2x.png": 256 };

// Every generated file by its path in the repository.
export async function makeAssets() {
  const rasterizer = await openRasterizer();
  try {
    const files = new Map([["editor/assets/stamp.png", await makeStampArtwork(rasterizer)]]);
    const sizes = new Set([...PAGE_ICONS, ...Object.values(BUNDLE_PNGS), ...ICNS_TYPES.map(([, s]) => s), ...ICO_SIZES]);
    const marks = await makeMarks(rasterizer, [...sizes].sort((a, b) => a - b));
    for (const size of PAGE_ICONS) files.set(`editor/assets/icons/icon${size}.png`, marks.get(size));
    for (const [name, size] of Object.entries(BUNDLE_PNGS)) files.set(`icons/${name}`, marks.get(size));
    files.set("icons/icon.icns", icns(marks));
    files.set("icons/icon.ico", ico(marks));
    return files;
  } finally {
    await rasterizer.close();
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  for (const [path, bytes] of await makeAssets()) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), bytes);
    console.log(`wrote ${path} (${bytes.length} bytes)`);
  }
}
