// Puts the reading of the value fields within reach of page.evaluate.
import { readStampFields } from "../../../editor/stamp-fields.js";

window.readStampFields = readStampFields;
