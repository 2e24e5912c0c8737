// The running editor as a person uses it: the real host (its test build, whose hooks here only
// report events and read the page, never act on it) on a private X server, driven by pointer
// clicks and key presses on the screen and through the real GTK open and save dialogs.
import { join } from "node:path";

import { inkBox, isStampInk } from "../../support/pdf-tools.mjs";
import { OUTPUT, startHost } from "./host-process.mjs";
import { createScreen, poll, sleep } from "./screen.mjs";

const PAGE = "marquill://localhost/index.html";
export const TITLE = "QARN Marquill";
// The window's menu bar over the page.
const MENU_BAR = 25;

// Where the controls of the 1360 x 900 page stand, in page pixels, as its screenshots show them
// with a document open (the stamp count under the selection list moves the side bar down).
const PAGE_LAYOUT = {
  openPdf: [1162, 34],
  closeDocument: [1275, 34],
  approver: [149, 350],
  add: [83, 545],
  remove: [215, 545],
  save: [149, 839],
  prev: [1109, 100],
  next: [1203, 100],
  // Bare toolbar (no tooltip): a click there takes the focus off the stamp.
  toolbar: [700, 100],
  startupOpen: [680, 471],
};
// The element behind each control that can be disabled.
const CONTROL_IDS = {
  openPdf: "pdf", closeDocument: "closeDocument", approver: "approver", add: "add", remove: "remove",
  save: "save", prev: "prev", next: "next", startupOpen: "startupOpen",
};
// The preview area that holds the page sheet.
const PREVIEW = { x0: 300, y0: 134, x1: 1360, y1: 871 };

// Pauses the GTK dialogs need between their steps before they take the next key.
const DIALOG_PAUSE_MS = 250;
// How long typed keys may take to show in the page.
const SETTLE_MS = 5000;

const isWhite = (r, g, b) => r === 255 && g === 255 && b === 255;

export async function startEditor(display, name) {
  const host = startHost(display, { MARQUILL_TEST_NATIVE_DIALOGS: "1" });
  const screen = createScreen(display, join(OUTPUT, name));
  await host.waitFor(`load-finished ${PAGE}`);
  const window = await screen.waitForWindow(TITLE);
  const origin = await screen.geometry(window);
  const at = ([x, y]) => [origin.x + x, origin.y + MENU_BAR + y];
  const area = (box) => ({ x0: at([box.x0, box.y0])[0], y0: at([box.x0, box.y0])[1], x1: at([box.x1, box.y1])[0], y1: at([box.x1, box.y1])[1] });

  // Reads only: page text and values, for the test's assertions and its waits.
  const read = (expression) => host.evaluate(`return ${expression};`);
  // Every text the status line has shown from here on, in order.
  await host.evaluate(`
    const status = document.getElementById("status");
    window.statusLog = [];
    new MutationObserver(() => window.statusLog.push(status.textContent))
      .observe(status, { childList: true, characterData: true, subtree: true });
  `);

  const editor = {
    host,
    screen,
    window,
    read,
    text: (id) => read(`document.getElementById(${JSON.stringify(id)}).textContent`),
    values: () => read(`Object.fromEntries(["until", "approver", "authorized"].map((id) => [id, document.getElementById(id).value]))`),
    // The three fields once they hold `expected`: typed keys reach the page a little later.
    async valuesBecome(expected) {
      let last;
      try {
        return await poll("the fields' values", async () => {
          last = await editor.values();
          return JSON.stringify(last) === JSON.stringify(expected) ? last : undefined;
        }, SETTLE_MS);
      } catch {
        return last;
      }
    },
    statusCount: () => read("window.statusLog.length"),
    // The first status text shown since entry `from` of the log that `match` (a whole text, a
    // pattern or a test) accepts.
    async statusSince(from, match) {
      const test = typeof match === "string" ? (t) => t === match : match instanceof RegExp ? (t) => match.test(t) : match;
      return poll(`a status ${match}`, async () => {
        const log = await read(`window.statusLog.slice(${from})`);
        return log.find(test);
      });
    },
    // Two frames, so that what the page last drew is on the screen.
    painted: () => host.evaluate("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"),
    until: (what, expression) => poll(what, async () => ((await read(expression)) ? true : undefined)),

    at,
    // A person waits until a control is enabled before clicking it.
    async click(control) {
      const id = CONTROL_IDS[control];
      if (id) await editor.until(`${control} enabled`, `!document.getElementById(${JSON.stringify(id)}).disabled`);
      await screen.click(at(PAGE_LAYOUT[control]));
    },
    focusWindow: () => screen.focus(window),

    // The approver field: its whole text replaced.
    async typeApprover(name) {
      await editor.click("approver");
      await screen.key("ctrl+a");
      await screen.type(name);
    },
    // A date field: reached by the keyboard from the approver field next to it, since a click
    // opens a calendar that takes the keys; month, day and year as a date field's parts.
    async typeDate(field, isoDate) {
      const [year, month, day] = isoDate.split("-");
      await editor.click("approver");
      if (field === "until") await screen.key("shift+Tab", "shift+Tab", "shift+Tab");
      else await screen.key("Tab");
      await screen.type(month);
      await screen.key("Tab");
      await screen.type(day);
      await screen.key("Tab");
      await screen.type(year);
    },

    // The open dialog that the click of `control` brings: the path typed into its location.
    async openFile(control, path) {
      await editor.click(control);
      await editor.chooseInOpenDialog(path);
    },
    async chooseInOpenDialog(path) {
      const dialog = await screen.waitForWindow("Open");
      await screen.focus(dialog);
      await sleep(DIALOG_PAUSE_MS);
      await screen.key("ctrl+l");
      await sleep(DIALOG_PAUSE_MS);
      await screen.type(path);
      await sleep(DIALOG_PAUSE_MS);
      await screen.key("Return");
      await screen.waitUntilGone(dialog);
      await editor.focusWindow();
    },
    // The save dialog after a click of "Save PDF": its name field replaced by `path`, or
    // cancelled with Escape when `path` is null. With `replace`, the file exists and the
    // dialog's question whether to replace it is answered with its default, "Replace".
    async save(path, { replace = false } = {}) {
      await editor.click("save");
      const dialog = await screen.waitForWindow("Save stamped PDF");
      await screen.focus(dialog);
      await sleep(DIALOG_PAUSE_MS);
      if (path === null) {
        await screen.key("Escape");
      } else {
        await screen.key("ctrl+a");
        await sleep(DIALOG_PAUSE_MS);
        await screen.type(path);
        await sleep(DIALOG_PAUSE_MS);
        const before = await screen.visibleWindows();
        await screen.key("Return");
        if (replace) {
          const question = await poll("the question whether to replace the file", async () =>
            (await screen.visibleWindows()).find((id) => !before.includes(id)));
          await screen.focus(question);
          await sleep(DIALOG_PAUSE_MS);
          await screen.key("Return");
        }
      }
      await screen.waitUntilGone(dialog);
      await editor.focusWindow();
    },

    // The host's question that `action` brings (closing the window, quitting), found on the
    // screen as the window that appears and given the keyboard: its texts and buttons as the
    // host describes them.
    async hostQuestion(action, step) {
      const from = host.lines.length;
      const before = await screen.visibleWindows();
      await action();
      const asked = JSON.parse((await host.waitFor((l) => l.startsWith("question "), from)).slice("question ".length));
      const [, buttons, focus] = /^question-native buttons=(\S*) focus=(\S*)$/.exec(
        await host.waitFor((l) => l.startsWith("question-native "), from));
      const id = await poll("the question on the screen", async () =>
        (await screen.visibleWindows()).find((w) => !before.includes(w)));
      await screen.focus(id);
      await sleep(DIALOG_PAUSE_MS);
      await screen.shot(step);
      return { ...asked, buttons: buttons.split(","), focus, window: id };
    },

    // A screenshot with the pointer off the stamps; with `blur`, the focus too (a click on the
    // toolbar's text), so that no hover or focus outline stands beside the artwork.
    async shot(step, until, { blur = false } = {}) {
      if (blur) await editor.click("toolbar");
      else await screen.moveTo(at(PAGE_LAYOUT.toolbar));
      await editor.painted();
      return screen.shot(step, until);
    },
    // The page sheet and the stamp ink within it, in screen pixels.
    pageBox: (shot) => inkBox(shot, isWhite, area(PREVIEW)),
    stampBox: (shot) => inkBox(shot, isStampInk, area(PREVIEW)),

    async stop() {
      await host.stop();
    },
  };
  await editor.focusWindow();
  return editor;
}
