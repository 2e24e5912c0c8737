// Test page for the document workspace: the preview and stamp placement modules on the real
// editor page, with a bare open of a fixture served by the test server in place of the open
// sequence, and the document state exposed for the tests to read and drive.
import { GlobalWorkerOptions } from "pdfjs-dist";
import { documentState, setBusy, updateControls } from "../../../editor/document-state.js";
import { loadWorkerUrl } from "../../../editor/host-bridge.js";
import * as placement from "../../../editor/placement.js";
import * as preview from "../../../editor/preview.js";
import { readStampFields } from "../../../editor/stamp-fields.js";
import { startStampArtwork, stampArtworkReady } from "../../../editor/stamp-artwork.js";

const params = new URLSearchParams(location.search);
// Lets a test move the page's base address, so that the packaged files cannot be found there.
if (params.has("base")) document.querySelector("base").href = params.get("base");

preview.startWorkerSetup();
startStampArtwork("assets/stamp.png");
const scope = new AbortController();
preview.attachPageButtons(scope.signal);
placement.attachPlacement(scope.signal);
updateControls();
preview.attachZoom(scope.signal);

// Opens the fixture at `url` with `stamps` as its stamp list (a first stamp from the fields when
// none is given), the first stamp selected on its page.
async function open(url, stamps = null) {
  setBusy(true);
  try {
    await documentState.loadingTask?.destroy();
    await preview.workerReady();
    const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
    documentState.loadingTask = preview.openRendererDocument(bytes);
    documentState.pdfDocument = await documentState.loadingTask.promise;
    documentState.baseBytes = bytes;
    documentState.fileName = url.split("/").pop();
    documentState.stamps = stamps ?? [{ version: 1, page: 1, x: 35, y: 50, w: 460, values: readStampFields() }];
    documentState.selectedIndex = 0;
    documentState.page = documentState.stamps[0].page;
    await stampArtworkReady();
    await preview.renderPage();
  } finally {
    setBusy(false);
  }
}

// The state as plain data, and the pixel of the page canvas at (x, y) as [r, g, b, a].
function snapshot() {
  const { pdfDocument, loadingTask, baseBytes, viewport, ...rest } = documentState;
  return {
    ...structuredClone(rest),
    open: pdfDocument !== null,
    pageCount: pdfDocument?.numPages ?? 0,
    viewport: viewport && { width: viewport.width, height: viewport.height, rotation: viewport.rotation },
  };
}

function canvasPixel(x, y) {
  return [...document.getElementById("pdfCanvas").getContext("2d").getImageData(x, y, 1, 1).data];
}

const workerSrc = () => GlobalWorkerOptions.workerSrc;

window.workspace = { open, snapshot, canvasPixel, workerSrc, loadWorkerUrl, documentState, setBusy, updateControls, ...preview, ...placement };
window.workspaceLoaded = true;
