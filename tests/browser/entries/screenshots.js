// Drives the editor's own modules into the states that the screenshot script records: a
// document open with stamps on its first page, and the confirmation dialog over it.
import { documentState, setStatus, updateControls } from "../../../editor/document.js";
import { openRendererDocument, renderPage, startWorkerSetup, attachZoom } from "../../../editor/preview.js";
import { attachPlacement } from "../../../editor/placement.js";
import { startStampArtwork } from "../../../editor/stamp-artwork.js";
import { showConfirmDialog } from "../../../editor/confirm-dialog.js";

const controller = new AbortController();
startWorkerSetup();
attachZoom(controller.signal);
attachPlacement(controller.signal);
updateControls();

const stamp = (page, x, y, w, values) => ({ version: 1, page, x, y, w, values });

window.openForScreenshot = async (url, fileName) => {
  await Promise.all([startWorkerSetup(), startStampArtwork("assets/stamp.png")]);
  const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
  const task = openRendererDocument(bytes);
  Object.assign(documentState, {
    loadingTask: task,
    pdfDocument: await task.promise,
    baseBytes: bytes,
    fileName,
    page: 1,
    stamps: [
      stamp(1, 470, 760, 360, { until: "2027-06-30", approver: "Dana Whitfield", authorized: "2026-12-18" }),
      stamp(1, 35, 50, 460, { until: "2027-12-31", approver: "Morgan Ellery", authorized: "2026-12-19" }),
    ],
    selectedIndex: 1,
  });
  await renderPage();
  setStatus(`Opened ${fileName}.`);
};

window.askForScreenshot = () => {
  showConfirmDialog({
    title: "Close this PDF?",
    description: "This document has stamp changes that have not been saved. Save the PDF first if you want to keep them.",
    confirmLabel: "Close PDF",
  });
};
