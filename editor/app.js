// Start-up: wires the editor's modules together once, in a fixed order, all under one signal,
// and shows the start-up dialog.
import { attachCloseButton, attachEmptyState, attachFileInput, attachStartupDialog, attachWindowGuard } from "./document.js";
import { documentState, failureReason, setStatus, updateControls } from "./document-state.js";
import { attachPlacement, redrawActiveStamp } from "./placement.js";
import { attachPageButtons, attachZoom, startWorkerSetup } from "./preview.js";
import { attachSave } from "./save.js";
import { startStampArtwork } from "./stamp-artwork.js";
import { dateFieldText } from "./stamp-record.js";

function startEditor(signal) {
  // A failed worker set-up is reported by every open, not here.
  startWorkerSetup();
  const artwork = startStampArtwork("assets/stamp.png");

  attachFileInput(signal);
  attachPageButtons(signal);
  attachPlacement(signal);
  attachSave(signal);

  documentState.startDate = dateFieldText(new Date());
  document.getElementById("authorized").value = documentState.startDate;

  // Only a drawing of the active stamp from the fields, never a copy into a record: an open
  // begun before the decode ended has selected a stamp whose values are the file's.
  artwork.then(() => redrawActiveStamp()).catch((error) => setStatus(`Stamp image failed: ${failureReason(error)}`));

  updateControls();
  attachZoom(signal);
  attachEmptyState(signal);
  attachStartupDialog(signal);
  document.getElementById("openDialog").showModal();
  attachCloseButton(signal);
  attachWindowGuard(signal);
}

// The page lives as long as the editor; the controller is the one scope of its listeners.
const scope = new AbortController();
startEditor(scope.signal);
