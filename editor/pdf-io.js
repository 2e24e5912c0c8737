// The one way in which the editor parses and writes PDFs with pdf-lib: the load settings and
// the save settings, shared by the stamped-PDF writer and the saved-stamps reader.
import { PDFDocument } from "pdf-lib";

// Parses a copy of `bytes`; the caller's array is never handed to the library.
export function loadPdf(bytes) {
  return PDFDocument.load(bytes.slice(), {
    ignoreEncryption: false,
    updateMetadata: false,
    throwOnInvalidObject: false,
    parseSpeed: 100,
  });
}

export function savePdf(pdfDocument) {
  return pdfDocument.save({ updateFieldAppearances: false, objectsPerTick: 50 });
}
