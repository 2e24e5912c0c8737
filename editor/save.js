// The save: every stamp complete, the stamped PDF written in memory from the bytes as opened,
// then handed to the host to be saved where the user chooses. The document stays open.
import { documentState, failureReason, setBusy, setStatus, takeSavedSnapshot } from "./document-state.js";
import { saveStampedFile } from "./host-bridge.js";
import { endStampDrag, redrawActiveStamp } from "./placement.js";
import { writeStampedPdf } from "./stamped-pdf.js";
import { stampValuesComplete } from "./stamp-record.js";

const CANCELED = "Save canceled. You can adjust the stamp and try again.";

export async function saveDocument() {
  const { baseBytes, pdfDocument, stamps, fileName } = documentState;
  if (!baseBytes || documentState.busy) return;
  // Over every page, not only the shown one.
  if (!stamps.every((stamp) => stampValuesComplete(stamp.values))) {
    setStatus("Complete both dates and the authorized staff name for every stamp.");
    return;
  }
  setBusy(true);
  // A drag begun before the save would go on moving the stamp behind the file being written.
  endStampDrag();
  // The file and the saved snapshot are both made from this copy, so they agree.
  const written = structuredClone(stamps);
  try {
    setStatus("Creating stamped PDF\u2026");
    const bytes = await writeStampedPdf(baseBytes, pdfDocument, written);
    if (await saveStampedFile(bytes, fileName)) {
      documentState.savedSnapshot = takeSavedSnapshot(written);
      setStatus("Save requested. Reopen this PDF here to edit its stamps later.");
    } else {
      setStatus(CANCELED);
    }
  } catch (error) {
    // A host's panel or file service may report a dismissal as a failure whose text says so.
    const reason = failureReason(error);
    setStatus(/cancel/i.test(reason) ? CANCELED : `Stamping failed: ${reason}`);
  } finally {
    setBusy(false);
    redrawActiveStamp();
  }
}

export function attachSave(signal) {
  document.getElementById("save").addEventListener("click", saveDocument, { signal });
}
