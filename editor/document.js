// Opening and closing a document, and the question before unsaved stamp changes would be lost:
// the sequences that drive the preview and the placement over the document state.
import { showConfirmDialog } from "./confirm-dialog.js";
import { nextTurn } from "./event-loop-turn.js";
import {
  documentState, failureReason, hasUnsavedChanges, isDocumentOpen, setBusy, setStatus, takeSavedSnapshot,
} from "./document-state.js";
import { endStampDrag } from "./placement.js";
import { openRendererDocument, renderPage, showPageStart, workerReady } from "./preview.js";
import { readSavedStamps } from "./saved-stamps.js";
import { stampArtworkReady } from "./stamp-artwork.js";
import { readStampFields } from "./stamp-fields.js";

const UNSAVED_DESCRIPTION =
  "This document has stamp changes that have not been saved. Save the PDF first if you want to keep them.";

const byId = (id) => document.getElementById(id);

// Resolves to true when nothing unsaved would be lost or the user chose to go on.
export async function confirmUnsavedChanges(title, confirmLabel) {
  if (!hasUnsavedChanges()) return true;
  return showConfirmDialog({ title, description: UNSAVED_DESCRIPTION, confirmLabel });
}

// Cleared so that choosing the same file again raises a change event again.
function clearFileInputs() {
  byId("pdf").value = "";
  byId("startupPdf").value = "";
}

function forgetDocument() {
  Object.assign(documentState, { pdfDocument: null, baseBytes: null, viewport: null, stamps: [], selectedIndex: -1 });
}

function emptyCanvas(id) {
  byId(id).width = 0;
  byId(id).height = 0;
}

function clearSheet() {
  emptyCanvas("pdfCanvas");
  for (const stamp of document.querySelectorAll(".placed-stamp")) stamp.remove();
}

async function destroyLoadingTask() {
  const task = documentState.loadingTask;
  if (!task) return;
  await task.destroy();
  documentState.loadingTask = null;
}

// Opens `file` (a chosen File, or none) in place of the open document. Every outcome ends on
// the status line; the previous document is released before the new file is read, so a failed
// open leaves no document.
export async function openPdfFile(file) {
  if (!file || documentState.busy) return;
  if (!(await confirmUnsavedChanges("Open another PDF?", "Open PDF"))) {
    clearFileInputs();
    return;
  }
  if (documentState.busy) return;
  const dialog = byId("openDialog");
  if (dialog.open) dialog.close();
  setBusy(true);
  setStatus(`Opening ${file.name}\u2026`);
  byId("pages").textContent = "Loading\u2026";
  try {
    await destroyLoadingTask();
    forgetDocument();
    await workerReady();
    const bytes = new Uint8Array(await file.arrayBuffer());
    // The renderer starts on the file as it is while the saved stamps are looked for: a file
    // without saved stamps is what it gets in any case; one with them gets the cleaned bytes.
    documentState.loadingTask = openRendererDocument(bytes);
    // pdf.js sends its request a few promise steps later: let it go before the quick look holds
    // the page's thread.
    await nextTurn();
    const { data, records } = await readSavedStamps(bytes);
    if (data !== bytes) {
      await destroyLoadingTask();
      documentState.loadingTask = openRendererDocument(data);
    }
    const pdfDocument = await documentState.loadingTask.promise;
    const stamps = records.length > 0
      ? records
      : [{ version: 1, page: 1, x: 35, y: 50, w: 460, values: readStampFields() }];
    Object.assign(documentState, { pdfDocument, baseBytes: data, fileName: file.name, stamps, selectedIndex: 0, page: stamps[0].page });
    await stampArtworkReady();
    await renderPage();
    showPageStart();
    // After the first render, so that its clamp of the first stamp counts as saved.
    documentState.savedSnapshot = takeSavedSnapshot();
    const hint = records.length > 0 ? "Select a stamp to edit or add another." : "Drag stamp to position.";
    setStatus(`Loaded ${file.name}. ${hint}`);
  } catch (error) {
    await documentState.loadingTask?.destroy().catch(() => {});
    documentState.loadingTask = null;
    forgetDocument();
    clearSheet();
    byId("pages").textContent = "Load failed";
    byId("pageInfo").textContent = "";
    setStatus(`Could not open PDF: ${failureReason(error)}`);
  } finally {
    setBusy(false);
    clearFileInputs();
  }
}

// Closes the open document and offers the start-up dialog again. Only releasing the renderer's
// document can fail, and it comes first, so a failure leaves the document as it was.
export async function closeOpenDocument() {
  if (!isDocumentOpen() || documentState.busy) return;
  if (!(await confirmUnsavedChanges("Close document?", "Close document"))) return;
  setBusy(true);
  try {
    await destroyLoadingTask();
    forgetDocument();
    Object.assign(documentState, { page: 1, fileName: "", savedSnapshot: "" });
    endStampDrag();
    clearSheet();
    emptyCanvas("stampCanvas");
    byId("selection").replaceChildren(new Option("No stamp selected"));
    byId("pages").textContent = "No PDF";
    byId("pageInfo").textContent = "";
    clearFileInputs();
    byId("until").value = "";
    byId("approver").value = "";
    // The date the editor started on, even after midnight.
    byId("authorized").value = documentState.startDate;
    setStatus("Document closed. Open a PDF to begin.");
  } catch (error) {
    setStatus(`Could not close PDF: ${failureReason(error)}`);
  } finally {
    setBusy(false);
  }
  const dialog = byId("openDialog");
  if (!isDocumentOpen() && !dialog.open) dialog.showModal();
}

const firstFile = (event) => event.currentTarget.files?.[0] ?? null;

// The header's file input.
export function attachFileInput(signal) {
  byId("pdf").addEventListener("change", (event) => openPdfFile(firstFile(event)), { signal });
}

// The empty state's "Open PDF" opens the header's file chooser.
export function attachEmptyState(signal) {
  byId("openEmpty").addEventListener("click", () => byId("pdf").click(), { signal });
}

// The start-up dialog's own chooser and its dismissal; the dialog is shown by the caller.
export function attachStartupDialog(signal) {
  byId("startupOpen").addEventListener("click", () => byId("startupPdf").click(), { signal });
  byId("startupPdf").addEventListener("change", (event) => openPdfFile(firstFile(event)), { signal });
  byId("startupDismiss").addEventListener("click", () => byId("openDialog").close(), { signal });
}

// Closing the window or quitting: with unsaved stamp changes the page asks the host to ask
// first, with this description.
export function attachWindowGuard(signal) {
  window.addEventListener("beforeunload", (event) => {
    if (!hasUnsavedChanges()) return;
    event.preventDefault();
    event.returnValue = UNSAVED_DESCRIPTION;
  }, { signal });
}

export function attachCloseButton(signal) {
  byId("closeDocument").addEventListener("click", closeOpenDocument, { signal });
}
