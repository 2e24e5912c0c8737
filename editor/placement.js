// The stamps of the shown page and their editing: the active stamp (the selected one), the placed
// stamps, the selection list, the value fields and the size slider. Every change goes into the
// stamp list and the page's elements are rebuilt from it.
import { documentState, isDocumentOpen, selectedStamp, setStatus, updateControls } from "./document-state.js";
import { isStampArtworkReady, renderStamp } from "./stamp-artwork.js";
import { clampStamp } from "./stamp-geometry.js";
import { readStampFields } from "./stamp-fields.js";

const ADD_OFFSET = 24;
// Without a selected stamp an added one lands where a document's first stamp is placed.
const NEW_STAMP_BASE = { x: 11, y: 26, w: 460 };
const ARROW_STEPS = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
const SHIFT_STEP = 10;
const VALUE_FIELDS = ["until", "approver", "authorized"];

// The running drag of the active stamp, or null.
let drag = null;

const byId = (id) => document.getElementById(id);

export function stampOptionTitle(index, values) {
  return `Stamp ${index + 1} \u2014 ${values.until === "" ? "date needed" : values.until}`;
}

function pageStampIndexes() {
  const indexes = [];
  documentState.stamps.forEach((stamp, index) => {
    if (stamp.page === documentState.page) indexes.push(index);
  });
  return indexes;
}

function placedStamp(index) {
  const stamp = documentState.stamps[index];
  const button = document.createElement("button");
  button.type = "button";
  button.className = "placed-stamp";
  button.setAttribute("aria-label", `Edit stamp ${index + 1}`);
  button.style.left = `${stamp.x}px`;
  button.style.top = `${stamp.y}px`;
  button.style.width = `${stamp.w}px`;
  const canvas = document.createElement("canvas");
  renderStamp(canvas, stamp.values);
  button.append(canvas);
  button.addEventListener("click", () => {
    if (!documentState.busy) selectStamp(index);
  });
  return button;
}

// Rebuilds the selection list, the placed stamps and the active stamp of the shown page.
export function rebuildPageStamps() {
  const { stamps, selectedIndex } = documentState;
  const indexes = pageStampIndexes();

  const selection = byId("selection");
  selection.replaceChildren(
    ...indexes.map((index) => {
      const option = new Option(stampOptionTitle(index, stamps[index].values), String(index));
      option.selected = index === selectedIndex;
      return option;
    }),
  );
  if (selectedIndex === -1) selection.append(new Option("No stamp on this page"));

  for (const old of document.querySelectorAll(".placed-stamp")) old.remove();
  const sheet = byId("sheet");
  const active = byId("stamp");
  for (const index of indexes) {
    if (index !== selectedIndex) sheet.insertBefore(placedStamp(index), active);
  }

  const stamp = selectedStamp();
  if (stamp) {
    for (const key of VALUE_FIELDS) byId(key).value = stamp.values[key];
    placeSelectedStamp(stamp.x, stamp.y, stamp.w);
    renderStamp(byId("stampCanvas"), stamp.values);
  }
  updateControls();
}

export function selectStamp(index) {
  documentState.selectedIndex = index;
  rebuildPageStamps();
  byId("stamp").focus();
}

// The only clamp: brings the selected stamp inside its page and shows it there.
export function placeSelectedStamp(x, y, w) {
  const stamp = selectedStamp();
  const { viewport } = documentState;
  if (!stamp || !viewport) return;
  const placed = clampStamp(x, y, w, viewport.width, viewport.height);
  stamp.w = placed.w;
  stamp.x = placed.x;
  stamp.y = placed.y;

  const active = byId("stamp");
  active.style.width = `${stamp.w}px`;
  active.style.left = `${stamp.x}px`;
  active.style.top = `${stamp.y}px`;
  // The slider pins the value into its range itself; the record keeps the exact width.
  const rounded = Math.round(stamp.w);
  byId("width").value = String(rounded);
  byId("widthValue").textContent = `${rounded} px`;
}

// Copies the three fields into the selected stamp and redraws the active stamp.
export function applyStampFields() {
  if (!isStampArtworkReady()) return;
  const stamp = selectedStamp();
  if (stamp) {
    stamp.values = readStampFields();
    const option = byId("selection").selectedOptions[0];
    if (option) option.text = stampOptionTitle(documentState.selectedIndex, stamp.values);
  }
  redrawActiveStamp();
}

// Draws the active stamp's picture again from the fields. WebKitGTK shows a canvas blank once
// its element comes back from display: none, so a busy spell that drew nothing ends with this.
export function redrawActiveStamp() {
  if (isStampArtworkReady()) renderStamp(byId("stampCanvas"), readStampFields());
}

export function addStamp() {
  if (!isDocumentOpen() || documentState.busy) return;
  const base = selectedStamp() ?? NEW_STAMP_BASE;
  documentState.stamps.push({
    version: 1,
    page: documentState.page,
    x: base.x + ADD_OFFSET,
    y: base.y + ADD_OFFSET,
    w: base.w,
    values: readStampFields(),
  });
  documentState.selectedIndex = documentState.stamps.length - 1;
  rebuildPageStamps();
  byId("stamp").focus();
  setStatus("Another stamp added. Drag it into position; select any stamp to edit it.");
}

export function removeSelectedStamp() {
  if (documentState.selectedIndex === -1 || documentState.busy) return;
  documentState.stamps.splice(documentState.selectedIndex, 1);
  documentState.selectedIndex = documentState.stamps.findIndex((stamp) => stamp.page === documentState.page);
  rebuildPageStamps();
  setStatus("Selected stamp removed.");
}

// Ends a running drag of the active stamp without placing it again.
export function endStampDrag() {
  drag = null;
}

function dragTo(event) {
  const z = documentState.zoom;
  placeSelectedStamp(
    drag.x + (event.clientX - drag.clientX) / z,
    drag.y + (event.clientY - drag.clientY) / z,
    selectedStamp()?.w,
  );
}

function onPointerDown(event) {
  const stamp = selectedStamp();
  if (!stamp || documentState.busy || event.button !== 0) return;
  drag = { pointerId: event.pointerId, clientX: event.clientX, clientY: event.clientY, x: stamp.x, y: stamp.y };
  event.currentTarget.setPointerCapture(event.pointerId);
}

function onPointerMove(event) {
  if (drag && event.pointerId === drag.pointerId) dragTo(event);
}

function onPointerUp(event) {
  if (drag && event.pointerId === drag.pointerId) dragTo(event);
  drag = null;
}

function onKeyDown(event) {
  const step = ARROW_STEPS[event.key];
  const stamp = selectedStamp();
  if (!step || !stamp || documentState.busy) return;
  const factor = event.shiftKey ? SHIFT_STEP : 1;
  event.preventDefault();
  placeSelectedStamp(stamp.x + step[0] * factor, stamp.y + step[1] * factor, stamp.w);
}

function onWidthInput() {
  const stamp = selectedStamp();
  if (stamp && !documentState.busy) placeSelectedStamp(stamp.x, stamp.y, Number(byId("width").value));
}

// The selection list, the add and remove buttons, the value fields, the size slider and the
// active stamp's pointer and key handling.
export function attachPlacement(signal) {
  const on = (id, type, handler) => byId(id).addEventListener(type, handler, { signal });
  on("selection", "change", (event) => selectStamp(Number(event.currentTarget.value)));
  on("add", "click", addStamp);
  on("remove", "click", removeSelectedStamp);
  for (const id of VALUE_FIELDS) on(id, "input", applyStampFields);
  on("width", "input", onWidthInput);
  on("stamp", "pointerdown", onPointerDown);
  on("stamp", "pointermove", onPointerMove);
  on("stamp", "pointerup", onPointerUp);
  on("stamp", "pointercancel", endStampDrag);
  on("stamp", "lostpointercapture", endStampDrag);
  on("stamp", "keydown", onKeyDown);
}
