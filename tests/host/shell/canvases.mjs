// The page's canvases on the screen of the real program after the window's size changes: the X
// window sized straight below its minimum (the page's one-column layout for a moment) and back,
// as a window manager that ignores the size hints does. WebKitGTK shows a canvas blank when the
// boxes around it are built anew, until it is drawn again.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { isStampInk } from "../../support/pdf-tools.mjs";
import { roadPdf } from "./documents.mjs";
import { startEditor } from "./editor-screen.mjs";
import { privateDisplay } from "./host-process.mjs";
import { pixel } from "./screen.mjs";

// The grey text of the road document's pages.
const isTextInk = (r, g, b) => Math.max(r, g, b) < 110 && Math.max(r, g, b) - Math.min(r, g, b) < 12;

const xserver = privateDisplay();
let dir;
let file;
before(async () => {
  dir = mkdtempSync(join(tmpdir(), "marquill-canvases-"));
  file = join(dir, "consent.pdf");
  writeFileSync(file, await roadPdf());
});
after(() => rmSync(dir, { recursive: true, force: true }));

// The pixels of the page's text and of the stamps' blue inside the page sheet of a screenshot.
// The active stamp's dashed outline, whose dashes the web view may lay a pixel apart from one
// paint to the next, counts as neither.
function inkOnSheet(editor, shot) {
  const sheet = editor.pageBox(shot);
  const ink = { text: 0, stamp: 0 };
  if (!sheet) return ink;
  for (let y = sheet.y0; y < sheet.y1; y++) {
    for (let x = sheet.x0; x < sheet.x1; x++) {
      const [r, g, b] = pixel(shot, x, y);
      if (isTextInk(r, g, b)) ink.text++;
      if (isStampInk(r, g, b)) ink.stamp++;
    }
  }
  return ink;
}

const drawn = (ink) => ink.text > 0 && ink.stamp > 0;

test("the page and both kinds of stamp are drawn after the window was sized below its minimum and back", async () => {
  const editor = await startEditor(xserver.display, "canvases");
  try {
    await editor.until("the start-up dialog", `document.getElementById("openDialog").open`);
    let from = await editor.statusCount();
    await editor.openFile("startupOpen", file);
    await editor.statusSince(from, "Loaded consent.pdf. Drag stamp to position.");
    // A second stamp, moved off the first by keys (the added stamp has the focus): the first is
    // now a placed stamp, the second the active one.
    from = await editor.statusCount();
    await editor.click("add");
    await editor.statusSince(from, "Another stamp added. Drag it into position; select any stamp to edit it.");
    await editor.screen.key(...Array(25).fill("shift+Down"));
    await editor.until("the stamp moved", `document.getElementById("stamp").style.top === "324px"`);

    const opened = await editor.shot("two-stamps", undefined, { blur: true });
    const before = inkOnSheet(editor, opened);
    assert.ok(drawn(before), `the page and the stamps are drawn (${opened.file})`);

    let mark = editor.host.lines.length;
    await editor.screen.xdotool("windowsize", editor.window, 700, 500);
    await editor.host.waitFor("view-size 880 640", mark);
    const small = await editor.shot("held-at-minimum", (shot) => drawn(inkOnSheet(editor, shot)), { blur: true });
    assert.ok(drawn(inkOnSheet(editor, small)), `at the minimum, the page and the stamps are drawn (${small.file})`);

    mark = editor.host.lines.length;
    await editor.screen.xdotool("windowsize", editor.window, 1360, 925);
    await editor.host.waitFor("view-size 1360 900", mark);
    // Painted again after the resize, anti-aliased edges may fall a shade apart (a few pixels of
    // thousands); a stamp or page shown blank loses far more of its ink than that.
    const same = (shot) => {
      const ink = inkOnSheet(editor, shot);
      return Object.keys(before).every((kind) => Math.abs(ink[kind] - before[kind]) <= before[kind] * 0.01);
    };
    const back = await editor.shot("sized-back", same, { blur: true });
    const ink = inkOnSheet(editor, back);
    assert.ok(same(back), `the sheet shows as before: ${JSON.stringify(ink)} against ${JSON.stringify(before)} (${opened.file} against ${back.file})`);
  } finally {
    await editor.stop();
  }
});
