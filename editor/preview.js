// The page preview: the renderer's set-up, rendering the shown page into the page canvas at the
// preview scale, moving between pages, and the zoom of the page sheet inside the preview area.
import * as pdfjsLib from "pdfjs-dist";
import { assetUrl, documentState, failureReason, isDocumentOpen, setBusy, setStatus } from "./document-state.js";
import { loadWorkerUrl } from "./host-bridge.js";
import { rebuildPageStamps } from "./placement.js";
import { previewViewport } from "./stamp-record.js";
import { fitZoomFactor } from "./stamp-geometry.js";

const WORKER_PATH = "pdf.worker.min.mjs";
// The renderer's sizes carry rounding noise (792 * (900 / 792) is 900.0000000000001); rounding
// that up would add a pixel column that the display then squeezes back into the page's width.
const SIZE_NOISE = 1e-9;

let workerSetup = null;
// The renderer's one worker, started once its script is loaded and handed to every document:
// pdf.js would otherwise start a worker of its own (and load its script anew) at every open.
let rendererWorker = null;

const byId = (id) => document.getElementById(id);

// Points the renderer at the packaged worker script, then at its in-memory copy once loaded,
// and starts the worker from it. Runs once; a failure is kept and answered to every later wait,
// without a message here.
export function startWorkerSetup() {
  if (!workerSetup) {
    const url = assetUrl(WORKER_PATH);
    pdfjsLib.GlobalWorkerOptions.workerSrc = url;
    workerSetup = loadWorkerUrl(url).then((objectUrl) => {
      pdfjsLib.GlobalWorkerOptions.workerSrc = objectUrl;
      rendererWorker = new pdfjsLib.PDFWorker();
    });
    workerSetup.catch(() => {});
  }
  return workerSetup;
}

// The worker set-up that every open waits for (begun here should start-up not have begun it).
export function workerReady() {
  return startWorkerSetup();
}

// Starts the renderer on a copy of `bytes` (the renderer takes over the memory it is given) and
// answers its loading handle; after the worker set-up, so that the document goes to the one
// worker. Only the resource folders are set; no password is ever given. A failure is answered to
// whoever awaits the handle's promise, never reported as unhandled meanwhile.
export function openRendererDocument(bytes) {
  const task = pdfjsLib.getDocument({
    data: bytes.slice(),
    worker: rendererWorker,
    cMapUrl: assetUrl("cmaps/"),
    cMapPacked: true,
    standardFontDataUrl: assetUrl("standard_fonts/"),
    wasmUrl: assetUrl("wasm/"),
  });
  task.promise.catch(() => {});
  return task;
}

const wholePixels = (length) => Math.ceil(length * (1 - SIZE_NOISE));

// Draws the shown page. Rejects with the failure of any step; what was done before it stays.
export async function renderPage() {
  const { pdfDocument } = documentState;
  const page = await pdfDocument.getPage(documentState.page);
  const viewport = previewViewport(page);
  documentState.viewport = viewport;

  const canvas = byId("pdfCanvas");
  canvas.width = wholePixels(viewport.width);
  canvas.height = wholePixels(viewport.height);
  canvas.style.width = `${viewport.width}px`;
  canvas.style.height = `${viewport.height}px`;
  await page.render({ canvasContext: canvas.getContext("2d"), viewport }).promise;

  applyZoom();
  byId("pages").textContent = `${documentState.page} / ${pdfDocument.numPages}`;
  byId("pageInfo").textContent = `Page ${documentState.page}`;
  rebuildPageStamps();
}

// Moves by `step` pages (-1 or +1), selecting the new page's first stamp in list order.
export async function changePage(step) {
  const target = documentState.page + step;
  if (documentState.busy || !isDocumentOpen()) return;
  if (target < 1 || target > documentState.pdfDocument.numPages) return;
  setBusy(true);
  try {
    documentState.page = target;
    documentState.selectedIndex = documentState.stamps.findIndex((stamp) => stamp.page === target);
    await renderPage();
    showPageStart();
  } catch (error) {
    setStatus(`Preview failed: ${failureReason(error)}`);
  } finally {
    setBusy(false);
  }
}

// Scrolls the preview area to the shown page's top left corner: a page newly shown starts
// there, wherever the last one was scrolled to.
export function showPageStart() {
  byId("viewport").scrollTo(0, 0);
}

// Scales the whole sheet (page canvas and stamps together) without rendering again.
export function applyZoom() {
  const { viewport } = documentState;
  if (!viewport) return;
  const choice = byId("zoom").value;
  if (choice === "fit") {
    const area = byId("viewport");
    const style = getComputedStyle(area);
    const inner = area.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    documentState.zoom = fitZoomFactor(inner, viewport.width);
  } else {
    documentState.zoom = Number(choice) / 100;
  }
  byId("sheet").style.zoom = String(documentState.zoom);
}

// The clicks of the page buttons.
export function attachPageButtons(signal) {
  byId("prev").addEventListener("click", () => changePage(-1), { signal });
  byId("next").addEventListener("click", () => changePage(1), { signal });
}

// The zoom list and the preview area's size both re-apply the zoom.
export function attachZoom(signal) {
  byId("zoom").addEventListener("change", applyZoom, { signal });
  const observer = new ResizeObserver(() => applyZoom());
  observer.observe(byId("viewport"));
  signal.addEventListener("abort", () => observer.disconnect(), { once: true });
}
