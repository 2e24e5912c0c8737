// The shipped bundle keeps the libraries' class names, so that a failure the status line shows
// says what it means.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { appSession, openFile } from "../support/app-page.mjs";
import { handWrittenPdf, streamBody } from "../support/pdf-fixtures.mjs";

let app;
before(async () => {
  app = await appSession();
});
after(() => app.close());

test("a library's failure names its classes on the status line", async () => {
  // A page tree root that is an array, and a tag, so that the saved stamps are looked for.
  const bytes = handWrittenPdf([{
    objects: [
      [1, 0, "<< /Type /Catalog /Pages [2 0 R] >>"],
      [2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"],
      [3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"],
      [4, 0, streamBody("/QARNStampV1 (x) /Length 0", "")],
    ],
    trailer: "/Root 1 0 R",
  }]);
  const page = await app.page();
  const shown = await openFile(page, "tree.pdf", bytes, "#startupPdf");
  assert.equal(shown.at(-1), "Could not open PDF: Expected instance of PDFDict, but got instance of PDFArray");
});
