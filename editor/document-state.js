// The state of the one open document, the busy flag, the status line and the enabled or hidden
// state of every control, derived in one place from that state. Every screen module reads and
// writes it; it imports none of them, so the modules that drive it stand above it.
import { stampListJson } from "./stamp-record.js";

// One instance for the life of the page. Other modules read and write its fields; only the open
// and close sequences replace the document as a whole.
export const documentState = {
  // The renderer's loading handle of the document being opened or last opened.
  loadingTask: null,
  // The renderer's document; a document is open exactly when this is set.
  pdfDocument: null,
  // The cleaned bytes of the open document, never changed while it is open.
  baseBytes: null,
  fileName: "",
  // 1-based number of the page on screen.
  page: 1,
  // The shown page's viewport at the preview scale (editor space), none until a page is rendered.
  viewport: null,
  // Every stamp record of the document, all pages, in list order.
  stamps: [],
  // List position of the selected stamp (always a stamp of the shown page), -1 for none.
  selectedIndex: -1,
  busy: false,
  // Compact JSON text of the stamp list after the last successful open or save.
  savedSnapshot: "",
  // Year-month-day text of the local date at start-up.
  startDate: "",
  // The CSS zoom of the page sheet; written by the preview's zoom alone, never reset.
  zoom: 1,
};

export function isDocumentOpen() {
  return documentState.pdfDocument !== null;
}

export function selectedStamp() {
  const { stamps, selectedIndex } = documentState;
  return selectedIndex === -1 ? null : stamps[selectedIndex];
}

// Sets or clears the busy flag that keeps the long operations apart, and refreshes the controls.
export function setBusy(busy) {
  documentState.busy = busy;
  updateControls();
}

// The absolute address of `path` resolved against the page's own base address.
export function assetUrl(path) {
  return new URL(path, document.baseURI).href;
}

// A failure's text for the status line: an error's message, or the value itself when a failure
// arrives as plain text.
export function failureReason(error) {
  return typeof error?.message === "string" ? error.message : String(error);
}

export function setStatus(text) {
  document.getElementById("status").textContent = text;
}

const byId = (id) => document.getElementById(id);

export function stampCountText(count) {
  return `${count} ${count === 1 ? "stamp" : "stamps"} \u00b7 click a stamp to edit`;
}

export function updateControls() {
  const { busy, page, pdfDocument, stamps, selectedIndex, fileName } = documentState;
  const open = pdfDocument !== null;
  const selected = selectedIndex !== -1;
  const name = open ? fileName : "No document open";

  byId("sheet").hidden = !open;
  byId("emptyState").hidden = open;
  const documentName = byId("documentName");
  documentName.textContent = name;
  documentName.title = name;

  const disabled = {
    zoom: !open || busy,
    save: busy || !open,
    closeDocument: busy || !open,
    prev: busy || !open || page <= 1,
    next: busy || !open || page >= pdfDocument.numPages,
    pdf: busy,
    width: busy || !selected,
    add: busy || !open,
    remove: busy || !selected,
    selection: busy || !selected,
    until: busy,
    authorized: busy,
    approver: busy,
  };
  for (const [id, value] of Object.entries(disabled)) byId(id).disabled = value;

  byId("stamp").hidden = !open || busy || !selected;
  byId("stampCount").textContent = open ? stampCountText(stamps.length) : "";
}

// The compact JSON text of a stamp list (the document's own by default), as the
// unsaved-changes test compares it.
export function takeSavedSnapshot(stamps = documentState.stamps) {
  return stampListJson(stamps);
}

// Only the text counts: a stamp moved away and back to the same numbers is no change.
export function hasUnsavedChanges() {
  return isDocumentOpen() && takeSavedSnapshot() !== documentState.savedSnapshot;
}
