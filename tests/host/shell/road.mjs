// One document's whole road in the real program, driven only through the screen: the start-up
// dialog, the open dialog, typed values, a stamp added, dragged and moved by keys, a page
// change, the save dialog; then the written file checked by qpdf and poppler and opened again.
// Then the guarded paths: the unsaved-changes questions, a cancelled save, a save over the
// opened file, and quitting and closing the window (as a window manager closes it) with unsaved
// changes, each asked first.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { after, before, test } from "node:test";

import { readSavedStamps } from "../../../editor/saved-stamps.js";
import { inkBox, isStampInk, qpdfCheck, renderPage } from "../../support/pdf-tools.mjs";
import { roadPdf } from "./documents.mjs";
import { startEditor } from "./editor-screen.mjs";
import { privateDisplay } from "./host-process.mjs";
import { centre, poll } from "./screen.mjs";

const CLOSE_WINDOW = process.env.MARQUILL_CLOSE_WINDOW;
const execFileAsync = promisify(execFile);
const PREVIEW_SCALE = 1.45;
// How far the stamp's box on the screen and in poppler's picture of the page may differ.
const TOLERANCE_PX = 3;

const xserver = privateDisplay();
let dir;
let roadFile;
before(async () => {
  dir = mkdtempSync(join(tmpdir(), "marquill-road-"));
  roadFile = join(dir, "consent.pdf");
  writeFileSync(roadFile, await roadPdf());
});
after(() => rmSync(dir, { recursive: true, force: true }));

const fileWritten = (path) => poll(`${path} to be written`, async () => (existsSync(path) ? true : undefined));
const shift = (box, dx, dy) => ({ x0: box.x0 + dx, y0: box.y0 + dy, x1: box.x1 + dx, y1: box.y1 + dy });
const width = (box) => box.x1 - box.x0;

// Two pictures of the screen agree to the pixel; the screen and poppler within TOLERANCE_PX.
const near = (actual, expected, tolerance = 0) =>
  actual !== null && ["x0", "y0", "x1", "y1"].every((key) => Math.abs(actual[key] - expected[key]) <= tolerance);

function assertNear(actual, expected, what, tolerance = 0) {
  assert.ok(near(actual, expected, tolerance), `${what}: ${JSON.stringify(actual)} against ${JSON.stringify(expected)}`);
}

// The stamp's box on the screen, relative to the page sheet, against its box in poppler's
// picture of that page of the written file, scaled to the sheet's size on the screen.
function assertStampPlaced(bytes, pageNumber, seen, what) {
  const rendered = renderPage(bytes, pageNumber, 72 * PREVIEW_SCALE);
  const box = inkBox(rendered, isStampInk);
  assert.ok(box, `${what}: poppler draws the stamp`);
  const scale = width(seen.page) / rendered.width;
  const expected = { x0: box.x0 * scale, y0: box.y0 * scale, x1: box.x1 * scale, y1: box.y1 * scale };
  assertNear(shift(seen.stamp, -seen.page.x0, -seen.page.y0), expected, what, TOLERANCE_PX);
}

// The page sheet and the stamp on the screen; with `expected`, once the stamp stands there.
async function stampOnScreen(editor, step, expected) {
  const shot = await editor.shot(step, (image) => !expected || near(editor.stampBox(image), expected), { blur: true });
  const page = editor.pageBox(shot);
  const stamp = editor.stampBox(shot);
  assert.ok(page && stamp, `${step}: the page and a stamp are on the screen (${shot.file})`);
  if (expected) assertNear(stamp, expected, `${step} (${shot.file})`);
  return { page, stamp, shot };
}

test("one document's road: open, stamp, save, check the file, open it again", async () => {
  const editor = await startEditor(xserver.display, "road");
  const out = join(dir, "consent-stamped.pdf");
  try {
    await editor.until("the start-up dialog", `document.getElementById("openDialog").open`);
    await editor.shot("start-up-dialog");

    let from = await editor.statusCount();
    await editor.openFile("startupOpen", roadFile);
    assert.equal(await editor.statusSince(from, /^Opening /), "Opening consent.pdf\u2026");
    await editor.statusSince(from, "Loaded consent.pdf. Drag stamp to position.");
    assert.equal(await editor.read(`document.getElementById("openDialog").open`), false);
    assert.equal(await editor.text("pages"), "1 / 3");
    const placed = await stampOnScreen(editor, "opened");

    await editor.typeDate("until", "2027-06-30");
    await editor.typeApprover("Dana Whitfield");
    await editor.typeDate("authorized", "2026-01-15");
    const first = { until: "2027-06-30", approver: "Dana Whitfield", authorized: "2026-01-15" };
    assert.deepEqual(await editor.valuesBecome(first), first);

    // The arrow keys move the focused stamp by one pixel, with Shift by ten.
    await editor.screen.click(centre(placed.stamp));
    await editor.screen.key("Right", "Right", "Right", "shift+Down", "shift+Down");
    const page1 = await stampOnScreen(editor, "page-1-keys-moved-the-stamp", shift(placed.stamp, 3, 20));

    await editor.click("next");
    await editor.until("page 2", `document.getElementById("pages").textContent === "2 / 3"`);
    from = await editor.statusCount();
    await editor.click("add");
    await editor.statusSince(from, "Another stamp added. Drag it into position; select any stamp to edit it.");
    await editor.typeApprover("Lee Okafor");
    const second = { ...first, approver: "Lee Okafor" };
    assert.deepEqual(await editor.valuesBecome(second), second);
    const added = await stampOnScreen(editor, "page-2-stamp-added");

    await editor.screen.drag(centre(added.stamp), centre(shift(added.stamp, 200, 150)));
    const dragged = await stampOnScreen(editor, "page-2-pointer-dragged-the-stamp", shift(added.stamp, 200, 150));
    await editor.screen.click(centre(dragged.stamp));
    await editor.screen.key("Left", "Left", "shift+Up");
    const page2 = await stampOnScreen(editor, "page-2-keys-moved-the-stamp", shift(dragged.stamp, -2, -10));

    await editor.click("prev");
    await editor.until("page 1", `document.getElementById("pages").textContent === "1 / 3"`);
    from = await editor.statusCount();
    await editor.save(out);
    await editor.statusSince(from, "Save requested. Reopen this PDF here to edit its stamps later.");
    await fileWritten(out);
    // The document stays open with its stamp shown as before.
    await stampOnScreen(editor, "saved-stamp-still-shown", page1.stamp);

    const bytes = new Uint8Array(readFileSync(out));
    const check = qpdfCheck(bytes);
    assert.ok(check.ok, check.output);
    assertStampPlaced(bytes, 1, page1, "page 1");
    assertStampPlaced(bytes, 2, page2, "page 2 (turned by /Rotate 90)");

    // The written file in the same running program: both stamps editable again.
    from = await editor.statusCount();
    await editor.openFile("openPdf", out);
    await editor.statusSince(from, "Loaded consent-stamped.pdf. Select a stamp to edit or add another.");
    assert.equal(await editor.text("stampCount"), "2 stamps \u00b7 click a stamp to edit");
    assert.deepEqual(await editor.valuesBecome(first), first);
    await stampOnScreen(editor, "reopened-page-1-stamp-back-in-place", page1.stamp);
    // The page picture itself no longer draws the stamp: with the stamp removed, no ink is left.
    await editor.click("remove");
    const removed1 = await editor.shot("reopened-page-1-stamp-removed", (image) => editor.stampBox(image) === null);
    assert.equal(editor.stampBox(removed1), null, `page 1 shows no stamp (${removed1.file})`);

    await editor.click("next");
    await editor.until("page 2", `document.getElementById("pages").textContent === "2 / 3"`);
    assert.deepEqual(await editor.valuesBecome(second), second);
    await stampOnScreen(editor, "reopened-page-2-stamp-back-in-place", page2.stamp);
    await editor.click("remove");
    const removed2 = await editor.shot("reopened-page-2-stamp-removed", (image) => editor.stampBox(image) === null);
    assert.equal(editor.stampBox(removed2), null, `page 2 shows no stamp (${removed2.file})`);
  } finally {
    await editor.stop();
  }
});

// The question that stands open now: its title and button labels.
const QUESTION = `(() => {
  const dialog = document.querySelector("dialog.confirm-dialog[open]");
  return dialog && {
    title: dialog.querySelector("#confirm-dialog-title").textContent,
    description: dialog.querySelector("#confirm-dialog-description").textContent,
    buttons: [...dialog.querySelectorAll("button")].map((b) => b.textContent),
  };
})()`;
const GUARD = "This document has stamp changes that have not been saved. Save the PDF first if you want to keep them.";

async function question(editor, step) {
  const asked = await poll("a question", async () => (await editor.read(QUESTION)) ?? undefined);
  await editor.shot(step);
  return asked;
}

const noQuestion = (editor) => editor.until("no question", `!document.querySelector("dialog.confirm-dialog")`);

async function savedRecords(path) {
  const { records } = await readSavedStamps(new Uint8Array(readFileSync(path)));
  return records;
}

test("the guarded paths: the questions, a cancelled save, a save over the opened file, quitting and closing", async () => {
  const own = join(dir, "own.pdf");
  copyFileSync(roadFile, own);
  const again = join(dir, "own-again.pdf");
  const editor = await startEditor(xserver.display, "guarded");
  const values = { until: "2027-06-30", approver: "Dana Whitfield", authorized: await editor.read(`document.getElementById("authorized").value`) };
  const fill = async () => {
    await editor.typeDate("until", values.until);
    await editor.typeApprover(values.approver);
    assert.deepEqual(await editor.valuesBecome(values), values);
  };
  try {
    await editor.until("the start-up dialog", `document.getElementById("openDialog").open`);
    let from = await editor.statusCount();
    await editor.openFile("startupOpen", own);
    await editor.statusSince(from, "Loaded own.pdf. Drag stamp to position.");
    await fill();

    // Values typed into the stamp are a change: closing asks, and its proceed button closes.
    await editor.click("closeDocument");
    assert.deepEqual(await question(editor, "close-question"),
      { title: "Close document?", description: GUARD, buttons: ["Cancel", "Close document"] });
    from = await editor.statusCount();
    await editor.screen.key("Tab", "Return");
    await editor.statusSince(from, "Document closed. Open a PDF to begin.");
    await editor.until("the start-up dialog again", `document.getElementById("openDialog").open`);
    assert.deepEqual(await editor.values(), { until: "", approver: "", authorized: values.authorized });

    from = await editor.statusCount();
    await editor.openFile("startupOpen", own);
    await editor.statusSince(from, "Loaded own.pdf. Drag stamp to position.");
    await fill();
    const changed = await stampOnScreen(editor, "guarded-filled");

    // A cancelled save dialog: reported, and the changes still count as unsaved.
    from = await editor.statusCount();
    await editor.save(null);
    await editor.statusSince(from, "Save canceled. You can adjust the stamp and try again.");
    await stampOnScreen(editor, "save-canceled-stamp-still-shown", changed.stamp);

    // Another file chosen with unsaved changes: asked after the choice; "Cancel" keeps all.
    await editor.openFile("openPdf", roadFile);
    assert.deepEqual(await question(editor, "open-another-question"),
      { title: "Open another PDF?", description: GUARD, buttons: ["Cancel", "Open PDF"] });
    from = await editor.statusCount();
    await editor.screen.key("Return");
    await noQuestion(editor);
    assert.equal(await editor.text("documentName"), "own.pdf");
    assert.deepEqual(await editor.values(), values);
    await stampOnScreen(editor, "open-another-canceled-stamp-stays", changed.stamp);

    // Still unsaved: closing asks again; Escape keeps the document.
    await editor.click("closeDocument");
    assert.equal((await question(editor, "close-question-again")).title, "Close document?");
    await editor.screen.key("Escape");
    await noQuestion(editor);
    assert.equal(await editor.text("documentName"), "own.pdf");
    assert.deepEqual(await editor.read("window.statusLog.slice(" + from + ")"), [], "nothing reported");

    // Saved over the opened file itself; the document stays open and editable.
    await editor.save(own, { replace: true });
    await editor.statusSince(from, "Save requested. Reopen this PDF here to edit its stamps later.");
    assert.ok(qpdfCheck(new Uint8Array(readFileSync(own))).ok);
    const [written] = await savedRecords(own);
    assert.deepEqual(written.values, values);
    await editor.screen.click(centre(changed.stamp));
    await editor.screen.key("shift+Right");
    const moved = await stampOnScreen(editor, "saved-over-stamp-still-moves", shift(changed.stamp, 10, 0));
    from = await editor.statusCount();
    await editor.save(again);
    await editor.statusSince(from, "Save requested. Reopen this PDF here to edit its stamps later.");
    const records = await savedRecords(again);
    assert.equal(records.length, 1, "the save starts again from the bytes as opened");
    assert.equal(records[0].x, written.x + 10);

    // Unsaved changes again: quitting asks the same kind of question, and "Cancel", which has the
    // focus, keeps the window and everything in it.
    await editor.screen.click(centre(moved.stamp));
    await editor.screen.key("Down");
    const unsaved = await stampOnScreen(editor, "moved-again-unsaved", shift(moved.stamp, 0, 1));
    const { window: quitWindow, ...quit } = await editor.hostQuestion(() => editor.screen.key("ctrl+q"), "quit-question");
    assert.deepEqual(quit, {
      title: "Quit QARN Marquill?", description: GUARD, proceed: "Quit", buttons: ["Cancel", "Quit"], focus: "Cancel",
    });
    await editor.screen.key("Return");
    await editor.screen.waitUntilGone(quitWindow);
    await editor.focusWindow();
    assert.equal(await editor.text("documentName"), "own.pdf");
    assert.deepEqual(await editor.values(), values);
    await stampOnScreen(editor, "quit-canceled-stamp-stays", unsaved.stamp);

    // Closed by the window manager: asked again; "Quit" ends the program with status 0.
    const close = await editor.hostQuestion(
      () => execFileAsync(CLOSE_WINDOW, [editor.window], { env: { ...process.env, DISPLAY: xserver.display } }),
      "close-window-question");
    assert.equal(close.title, "Quit QARN Marquill?");
    await editor.screen.key("Tab", "Return");
    assert.deepEqual(await editor.host.exited, { code: 0, signal: null });
  } finally {
    await editor.stop();
  }
});
