// Reads the page's three value fields into new stamp values.
import { makeStampValues } from "./stamp-record.js";

const fieldText = (id) => document.getElementById(id).value;

export function readStampFields() {
  return makeStampValues(fieldText("until"), fieldText("approver"), fieldText("authorized"));
}
