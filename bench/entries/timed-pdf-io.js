// The load and save settings, with the time of each parse and write and of the pauses in it:
// the benchmark's bundle of the writer imports this in place of editor/pdf-io.js.
import { OBJECTS_PER_OBJECT_STREAM, loadPdf as load, savePdf as save } from "../../editor/pdf-io.js";
import { pauses } from "./timed-pause.js";

export { OBJECTS_PER_OBJECT_STREAM };

// One entry a parse or write: { name, start, end, pauses, waited }.
export const phases = [];

async function timed(name, run) {
  const before = { count: pauses.count, waited: pauses.waited };
  const start = performance.now();
  const result = await run();
  phases.push({
    name,
    start,
    end: performance.now(),
    pauses: pauses.count - before.count,
    waited: pauses.waited - before.waited,
  });
  return result;
}

export const loadPdf = (bytes) => timed("parse", () => load(bytes));
export const savePdf = (pdf) => timed("write", () => save(pdf));
