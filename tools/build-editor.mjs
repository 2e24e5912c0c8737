// Builds the editor into desktop-dist/: the bundled start script beside the page, its style
// sheet and assets, and the renderer's worker, character maps, standard fonts, decoder modules
// and licence texts. The folder is rebuilt from scratch so that it holds exactly what ships.
import { build } from "esbuild";
import { cpSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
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

// pdf-lib pauses for the event loop through one helper, `waitForTick` in its utils/async.js,
// a setTimeout(…, 0) that nested timers clamp to about 4 ms. The bundle takes our one-turn
// pause in its place (editor/event-loop-turn.js), for the parse and the write alike. The helper
// is checked to be the one that was swapped, so that an upgrade of pdf-lib that changes it
// stops the build instead of bringing the timer back unnoticed. The benchmark hands it a timed
// helper of its own (`nextTurn`, like ours).
const PDF_LIB_PAUSE = /[\\/]node_modules[\\/]pdf-lib[\\/]es[\\/]utils[\\/]async\.js$/;
const PAUSE_HELPER = join(root, "editor", "event-loop-turn.js");
const PDF_LIB_HELPER_TEXT = "export var waitForTick = function () {\n    return new Promise(function (resolve) {\n        setTimeout(function () { return resolve(); }, 0);\n    });\n};";

export const pdfLibPausePlugin = (helper = PAUSE_HELPER) => ({
  name: "pdf-lib-pause",
  setup(builder) {
    let usesPdfLib = false;
    let swapped = false;
    builder.onStart(() => {
      usesPdfLib = false;
      swapped = false;
    });
    builder.onResolve({ filter: /^pdf-lib$/ }, () => {
      usesPdfLib = true;
      return undefined;
    });
    builder.onLoad({ filter: PDF_LIB_PAUSE }, ({ path }) => {
      if (!readFileSync(path, "utf8").includes(PDF_LIB_HELPER_TEXT)) {
        return { errors: [{ text: `pdf-lib's pause helper in ${path} is not the one the bundle replaces` }] };
      }
      swapped = true;
      return { contents: `export { nextTurn as waitForTick } from ${JSON.stringify(helper)};`, loader: "js" };
    });
    builder.onEnd((result) => {
      if (usesPdfLib && !swapped && result.errors.length === 0) {
        return { errors: [{ text: "pdf-lib is bundled, but its pause helper (es/utils/async.js) was not found to replace" }] };
      }
      return undefined;
    });
  },
});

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
  plugins: [pdfLibPausePlugin()],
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
