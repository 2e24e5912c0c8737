// pdf-lib's pause as the benchmark builds it: the editor's one turn of the event loop, or
// pdf-lib's own timer (as it was before the swap), each counted and timed.
import { nextTurn as oneTurn } from "../../editor/event-loop-turn.js";

const timer = () => new Promise((resolve) => setTimeout(resolve, 0));

// `kind` is "turn" or "timer"; the counts run until the caller resets them.
export const pauses = { kind: "turn", count: 0, waited: 0 };

export async function nextTurn() {
  const start = performance.now();
  await (pauses.kind === "timer" ? timer() : oneTurn());
  pauses.count += 1;
  pauses.waited += performance.now() - start;
}
