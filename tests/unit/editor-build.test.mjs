import { test } from "node:test";
import assert from "node:assert/strict";
import { listFiles, EXPECTED_FILE_COUNT } from "../../tools/build-editor.mjs";
import { DIST } from "../support/paths.mjs";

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
