// Builds the editor into desktop-dist/: the bundled start script beside the page, its style
// sheet and assets, and the renderer's worker, character maps, standard fonts, decoder modules
// and licence texts. The folder is rebuilt from scratch so that it holds exactly what ships.
import { build } from "esbuild";
import { cpSync, mkdirSync, readdirSync, rmSync, statSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const out = join(root, "desktop-dist");
const pdfjs = join(root, "node_modules", "pdfjs-dist");

export const EXPECTED_FILE_COUNT = 209;

export function listFiles(dir) {
  const files = [];
  const walk = (d) => {
    for (const name of readdirSync(d)) {
      const p = join(d, name);
      if (statSync(p).isDirectory()) walk(p);
      else files.push(relative(dir, p).split("\\").join("/"));
    }
  };
  walk(dir);
  return files.sort();
}

// How every editor bundle is made, the shipped one and the tests' own alike: the stamp
// compression workers are built from functions' source text, so tests must see the same output.
// Names are kept so that the libraries' failure texts, which the status line shows, name their
// classes ("Expected instance of PDFDict, ..."); esbuild sets them from outside each function,
// so the workers' source text stays free of its helper.
export const BUNDLE_OPTIONS = {
  bundle: true,
  format: "esm",
  target: "es2022",
  minify: true,
  keepNames: true,
  legalComments: "none",
  logLevel: "warning",
};

export async function buildEditor() {
  rmSync(out, { recursive: true, force: true });
  mkdirSync(out, { recursive: true });
  await build({ ...BUNDLE_OPTIONS, entryPoints: [join(root, "editor", "app.js")], outfile: join(out, "app.js") });
  for (const name of ["index.html", "style.css", "assets"]) {
    cpSync(join(root, "editor", name), join(out, name), { recursive: true });
  }
  cpSync(join(pdfjs, "build", "pdf.worker.min.mjs"), join(out, "pdf.worker.min.mjs"));
  // The renderer ships more than the page asks for (colour profiles, source maps): take only
  // the three folders it is configured with.
  for (const dir of ["cmaps", "standard_fonts", "wasm"]) {
    cpSync(join(pdfjs, dir), join(out, dir), { recursive: true });
  }
  cpSync(join(pdfjs, "LICENSE"), join(out, "PDFJS-LICENSE"));
  cpSync(join(root, "node_modules", "pdf-lib", "LICENSE.md"), join(out, "PDF-LIB-LICENSE"));
  const count = listFiles(out).length;
  if (count !== EXPECTED_FILE_COUNT) {
    throw new Error(`desktop-dist holds ${count} files, expected ${EXPECTED_FILE_COUNT}`);
  }
  return out;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  await buildEditor();
  console.log(`editor built into ${relative(process.cwd(), out) || out}`);
}
