// Screenshots of the shipped editor page for a look by eye, driven as a user drives it: a
// three-page document open with two filled-in stamps at window widths 1360, 800 and 600, the
// unsaved-changes question, and the page as it starts. The 1360 one is also the README's picture.
//   node_modules/.bin/node tools/screenshots.mjs   -> build/screenshots/*.png, docs/editor.png
import { copyFileSync, mkdirSync } from "node:fs";
import { join, relative } from "node:path";
import { PDFDocument, StandardFonts, rgb } from "pdf-lib";
import { buildEditor } from "./build-editor.mjs";
import { startSession } from "../tests/support/browser.mjs";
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
const session = await startSession();
mkdirSync(OUT, { recursive: true });
const written = [];
const shoot = async (page, name, options = {}) => {
  const file = join(OUT, `${name}.png`);
  await page.screenshot({ path: file, ...options });
  written.push(relative(process.cwd(), file));
};

// Opens the sample through the start-up dialog's file input, fills in the first stamp, adds a
// second one below it and fills that in too.
async function stampedDocument(page) {
  await page.waitForSelector("#openDialog[open]");
  await page.setInputFiles("#startupPdf", { name: FILE_NAME, mimeType: "application/pdf", buffer: Buffer.from(pdfBytes) });
  await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("Loaded "));
  const fill = async (values) => {
    for (const [id, value] of Object.entries(values)) await page.fill(`#${id}`, value);
  };
  const move = async (key, times) => {
    await page.focus("#stamp");
    for (let step = 0; step < times; step++) await page.keyboard.press(`Shift+${key}`);
  };
  await fill({ until: "2027-12-31", approver: "Morgan Ellery", authorized: "2026-12-19" });
  await move("ArrowDown", 12);
  await page.click("#add");
  await move("ArrowDown", 34);
  await move("ArrowRight", 30);
  await fill({ until: "2027-06-30", approver: "Dana Whitfield", authorized: "2026-12-18" });
  await page.evaluate(() => document.activeElement.blur());
}

try {
  const start = await session.newPage("/index.html");
  await start.waitForSelector("#openDialog[open]");
  await shoot(start, "start-1360");

  for (const width of [1360, 800, 600]) {
    const page = await session.newPage("/index.html", { width, height: HEIGHT });
    await stampedDocument(page);
    await shoot(page, `document-${width}`);
    if (width === 600) await shoot(page, `document-${width}-full`, { fullPage: true });
    if (width === 1360) {
      await page.click("#closeDocument");
      await page.waitForSelector("dialog.confirm-dialog[open]");
      await shoot(page, "confirm-1360");
    }
    if (page.errors.length) console.error(`page errors at ${width}:`, page.errors);
  }
  copyFileSync(join(OUT, "document-1360.png"), join(ROOT, "docs", "editor.png"));
  written.push("docs/editor.png");
} finally {
  await session.close();
}
console.log(written.join("\n"));
