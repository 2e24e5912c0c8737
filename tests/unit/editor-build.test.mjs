import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { build } from "esbuild";
import { BUNDLE_OPTIONS, listFiles, EXPECTED_FILE_COUNT } from "../../tools/build-editor.mjs";
import { DIST, ROOT } from "../support/paths.mjs";

test("desktop-dist holds exactly the shipped files", () => {
  const files = listFiles(DIST);
  assert.equal(files.length, EXPECTED_FILE_COUNT);
  const groups = (prefix) => files.filter((f) => f.startsWith(prefix)).length;
  assert.equal(groups("cmaps/"), 169);
  assert.equal(groups("standard_fonts/"), 16);
  assert.equal(groups("wasm/"), 13);
  for (const f of ["index.html", "style.css", "app.js", "assets/stamp.png", "pdf.worker.min.mjs",
    "PDFJS-LICENSE", "PDF-LIB-LICENSE", "assets/icons/icon16.png", "assets/icons/icon32.png",
    "assets/icons/icon48.png", "assets/icons/icon128.png"]) {
    assert.ok(files.includes(f), f);
  }
  assert.deepEqual(files.filter((f) => /\.(m?js)$/.test(f)).sort(), [
    "app.js", "pdf.worker.min.mjs", "wasm/jbig2_nowasm_fallback.js",
    "wasm/openjpeg_nowasm_fallback.js", "wasm/quickjs-eval.js",
  ]);
});

// A stand-in pdf-lib in a folder of its own, whose pause helper holds `helper`.
function fakePdfLib(helper) {
  const dir = mkdtempSync(join(tmpdir(), "marquill-pause-"));
  const lib = join(dir, "node_modules", "pdf-lib");
  mkdirSync(join(lib, "es", "utils"), { recursive: true });
  writeFileSync(join(lib, "package.json"), JSON.stringify({ name: "pdf-lib", main: "es/index.js", module: "es/index.js" }));
  writeFileSync(join(lib, "es", "index.js"), 'export * from "./utils/async.js";\n');
  writeFileSync(join(lib, "es", "utils", "async.js"), helper);
  writeFileSync(join(dir, "entry.js"), 'import { waitForTick } from "pdf-lib";\nwindow.pause = waitForTick;\n');
  return dir;
}

test("the bundle takes pdf-lib's timer pause out, and stops when the helper is not the one it replaces", async (t) => {
  const shipped = readFileSync(join(ROOT, "node_modules", "pdf-lib", "es", "utils", "async.js"), "utf8");
  const cases = [
    ["pdf-lib's own helper", shipped, null],
    ["a changed helper", shipped.replace("0);", "1);"), /is not the one the bundle replaces/],
  ];
  for (const [name, helper, failure] of cases) {
    await t.test(name, async () => {
      const dir = fakePdfLib(helper);
      try {
        const bundling = build({ ...BUNDLE_OPTIONS, entryPoints: [join(dir, "entry.js")], write: false, logLevel: "silent" });
        if (failure) {
          await assert.rejects(bundling, (error) => failure.test(error.errors[0].text));
        } else {
          const { outputFiles: [bundle] } = await bundling;
          assert.doesNotMatch(bundle.text, /setTimeout/);
          assert.match(bundle.text, /postMessage/);
        }
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    });
  }
});
