// pdf-lib's load and save of a whole document with the editor's settings and no stamp: the
// baseline that a stamped save is measured against, run in the host's own web view.
import { loadPdf, savePdf } from "../../editor/pdf-io.js";

window.bareLoadAndSave = async (bytes) => {
  const start = performance.now();
  const written = await savePdf(await loadPdf(bytes));
  return { ms: performance.now() - start, size: written.length };
};
