// Puts the confirmation dialog within reach of page.evaluate.
import { showConfirmDialog } from "../../../editor/confirm-dialog.js";

window.showConfirmDialog = showConfirmDialog;
// Resolves after the frame on which the dialog gives the focus back has run.
window.nextFrames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
