// Draws the stamp artwork and the product mark and writes them as the editor's and the
// bundle's assets. The output is deterministic, so running it again changes no file.
import { writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { makeStampArtwork } from "./artwork/stamp.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");

const write = (path, bytes) => {
  writeFileSync(join(root, path), bytes);
  console.log(`wrote ${path} (${bytes.length} bytes)`);
};

write("editor/assets/stamp.png", await makeStampArtwork());
