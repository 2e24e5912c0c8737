// A second copy of the editor's event-loop turn on a page that has one already.
import { nextTurn } from "../../../editor/event-loop-turn.js";

window.secondNextTurn = nextTurn;
