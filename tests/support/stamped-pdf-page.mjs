// A browser page that drives the stamped-PDF writer and the saved-stamps reader with the real
// artwork, canvas and pdf.js document (tests/browser/entries/stamped-pdf.js).
import assert from "node:assert/strict";
import { join } from "node:path";
import { build } from "esbuild";
import { BUNDLE_OPTIONS } from "../../tools/build-editor.mjs";
import { startSession } from "./browser.mjs";
import { ROOT, TEST_DIST } from "./paths.mjs";
import { qpdfCheck } from "./pdf-tools.mjs";

const toBase64 = (bytes) => Buffer.from(bytes).toString("base64");
const fromBase64 = (text) => new Uint8Array(Buffer.from(text, "base64"));

export const stampValues = (approver) => ({ until: "2026-06-30", approver, authorized: "2025-12-17" });

// A record as the editor makes it; the first stamp's place and width by default.
export const stampRecord = (page, approver = "Authorized staff member", x = 35, y = 50, w = 460) =>
  ({ version: 1, page, x, y, w, values: stampValues(approver) });

// The page's script, bundled like the shipped one, kept in memory: several test files use it at once, and one of them
// rewriting a shared bundle file could hand another a half-written script.
export async function stampedPdfScript(format = "esm") {
  const { outputFiles: [bundle] } = await build({
    ...BUNDLE_OPTIONS,
    entryPoints: [join(ROOT, "tests/browser/entries/stamped-pdf.js")],
    format,
    outfile: join(TEST_DIST, "stamped-pdf.js"),
    write: false,
  });
  return bundle;
}

export async function openStampedPdfPage() {
  const bundle = await stampedPdfScript();
  const script = () => ({ body: bundle.contents, type: "text/javascript; charset=utf-8" });
  const session = await startSession({ extraRoutes: { "/test/stamped-pdf.js": script } });
  const page = await session.newPage("/test/stamped-pdf.html");
  await page.waitForFunction(() => window.stampedPdfReady);
  const call = (name, ...args) => page.evaluate(([n, a]) => window.stampedPdf[n](...a), [name, args]);

  // Runs the writer. Whatever the outcome, the base bytes, the stamp list and the renderer
  // document must come through unchanged. Resolves to `{ bytes }` or `{ error }`.
  async function write(base, records) {
    const report = await call("write", toBase64(base), records);
    assert.ok(report.baseUnchanged, "the base bytes are unchanged");
    assert.ok(report.listUnchanged, "the stamp list is unchanged");
    assert.ok(report.rendererUsable, "the renderer document still answers");
    return report.bytes ? { bytes: fromBase64(report.bytes) } : { error: report.error };
  }

  // A write that must succeed, from and to files that pass `qpdf --check`.
  async function writeOk(base, records) {
    const { bytes, error } = await write(base, records);
    assert.equal(error, undefined);
    const check = qpdfCheck(bytes);
    assert.ok(check.ok, check.output);
    return bytes;
  }

  // Runs the reader: `{ data, records, untouched }`, untouched when it answered its input array.
  async function read(bytes) {
    const report = await call("read", toBase64(bytes));
    return { ...report, data: fromBase64(report.data) };
  }

  return { session, page, call, write, writeOk, read, toBase64, close: () => session.close() };
}
