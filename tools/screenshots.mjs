// Screenshots of the editor for a look by eye: a three-page document open with two stamps at
// window widths 1360, 800 and 600, the confirmation dialog, and the page as it starts.
//   node_modules/.bin/node tools/screenshots.mjs   -> build/screenshots/*.png
import { mkdirSync } from "node:fs";
import { join, relative } from "node:path";
import { PDFDocument, StandardFonts, rgb } from "pdf-lib";
import { buildEditor } from "./build-editor.mjs";
import { startSession } from "../tests/support/browser.mjs";
import { editorTestPage } from "../tests/support/editor-page.mjs";
import { ROOT } from "../tests/support/paths.mjs";

const OUT = join(ROOT, "build", "screenshots");
const HEIGHT = 900;
const FILE_NAME = "consent-renewal-form-2026-patient-records-department.pdf";

// A plain Letter-size form, so that the sheet shows a recognisable page under the stamps.
async function samplePdf() {
  const pdf = await PDFDocument.create();
  const font = await pdf.embedFont(StandardFonts.Helvetica);
  const bold = await pdf.embedFont(StandardFonts.HelveticaBold);
  for (let n = 1; n <= 3; n++) {
    const page = pdf.addPage([612, 792]);
    page.drawText("Consent to Treatment — Renewal", { x: 72, y: 700, size: 20, font: bold });
    page.drawText(`Page ${n} of 3`, { x: 480, y: 40, size: 9, font });
    for (let line = 0; line < 22; line++) {
      page.drawRectangle({ x: 72, y: 650 - line * 22, width: 468 - (line % 4) * 40, height: 7, color: rgb(0.82, 0.84, 0.86) });
    }
  }
  return pdf.save();
}

const pdfBytes = await samplePdf();
await buildEditor();
const session = await startSession({
  extraRoutes: { "/sample.pdf": async () => ({ body: Buffer.from(pdfBytes), type: "application/pdf" }) },
});
mkdirSync(OUT, { recursive: true });
const written = [];
const shoot = async (page, name, options = {}) => {
  const file = join(OUT, `${name}.png`);
  await page.screenshot({ path: file, ...options });
  written.push(relative(process.cwd(), file));
};

try {
  const path = await editorTestPage("tests/browser/entries/screenshots.js", "screenshots");

  const start = await session.newPage("/index.html");
  // The start-up code opens its dialog at once; an editor without one is shot as it is.
  await start.waitForSelector("#openDialog[open]", { timeout: 5000 }).catch(() => {});
  await shoot(start, "start-1360");

  for (const width of [1360, 800, 600]) {
    const page = await session.newPage(path, { width, height: HEIGHT });
    await page.waitForFunction(() => typeof window.openForScreenshot === "function");
    await page.evaluate(([url, name]) => window.openForScreenshot(url, name), ["/sample.pdf", FILE_NAME]);
    await shoot(page, `document-${width}`);
    if (width === 600) await shoot(page, `document-${width}-full`, { fullPage: true });
    if (width === 1360) {
      await page.evaluate(() => window.askForScreenshot());
      await page.waitForSelector("dialog.confirm-dialog[open]");
      await shoot(page, "confirm-1360");
    }
    if (page.errors.length) console.error(`page errors at ${width}:`, page.errors);
  }
} finally {
  await session.close();
}
console.log(written.join("\n"));
