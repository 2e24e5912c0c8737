import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { startSession } from "../support/browser.mjs";
import { editorTestPage } from "../support/editor-page.mjs";

let session;
let path;
before(async () => {
  session = await startSession();
  path = await editorTestPage("tests/browser/entries/confirm-dialog.js", "confirm-dialog");
});
after(() => session.close());

async function freshPage(viewport) {
  const page = await session.newPage(path, viewport);
  await page.waitForFunction(() => typeof window.showConfirmDialog === "function");
  return page;
}

// Starts a question and keeps its answer in window.answer (a promise) for later reading.
function ask(page, options) {
  return page.evaluate((o) => {
    window.answer = o === undefined ? showConfirmDialog() : showConfirmDialog(o);
  }, options);
}

const dialogCount = (page) => page.evaluate(() => document.querySelectorAll("dialog.confirm-dialog").length);

test("the dialog's elements, texts and focus", async () => {
  const page = await freshPage();
  await ask(page, { title: "Close this PDF?", description: "Changes go.", confirmLabel: "Close PDF" });
  const shape = await page.evaluate(() => {
    const d = document.querySelector("dialog.confirm-dialog");
    const [cancel, proceed] = d.querySelectorAll(".confirm-dialog-actions > button");
    return {
      last: document.body.lastElementChild === d,
      open: d.open,
      modal: d.matches(":modal"),
      labelledby: d.getAttribute("aria-labelledby"),
      describedby: d.getAttribute("aria-describedby"),
      inlineStyle: d.getAttribute("style"),
      tree: [...d.querySelectorAll("*")].map((e) => `${e.tagName}${e.id ? "#" + e.id : ""}${e.className ? "." + e.className : ""}`),
      title: d.querySelector("h2").textContent,
      description: d.querySelector("p").textContent,
      cancel: [cancel.type, cancel.className, cancel.textContent, cancel.autofocus],
      proceed: [proceed.type, proceed.className, proceed.textContent],
      focused: document.activeElement === cancel,
    };
  });
  assert.deepEqual(shape, {
    last: true,
    open: true,
    modal: true,
    labelledby: "confirm-dialog-title",
    describedby: "confirm-dialog-description",
    inlineStyle: null,
    tree: [
      "DIV.confirm-dialog-content", "H2#confirm-dialog-title", "P#confirm-dialog-description",
      "DIV.confirm-dialog-actions", "BUTTON", "BUTTON.confirm-dialog-proceed",
    ],
    title: "Close this PDF?",
    description: "Changes go.",
    cancel: ["button", "", "Cancel", true],
    proceed: ["button", "confirm-dialog-proceed", "Close PDF"],
    focused: true,
  });
  await page.click(".confirm-dialog-proceed");
  assert.equal(await page.evaluate(() => window.answer), true);
  assert.equal(await dialogCount(page), 0);
  assert.deepEqual(page.errors, []);
});

test("default texts for missing or null options; empty texts stay empty", async () => {
  const page = await freshPage();
  const cases = [
    [undefined, ["Discard changes?", "Your unsaved changes will be lost.", "Discard changes"]],
    [null, ["Discard changes?", "Your unsaved changes will be lost.", "Discard changes"]],
    [{ title: null, confirmLabel: "Go" }, ["Discard changes?", "Your unsaved changes will be lost.", "Go"]],
    [{ title: "", description: "" }, ["", "", "Discard changes"]],
  ];
  for (const [options, expected] of cases) {
    await ask(page, options);
    const texts = await page.evaluate(() => ["h2", "p", ".confirm-dialog-proceed"].map(
      (s) => document.querySelector(`dialog.confirm-dialog ${s}`).textContent));
    assert.deepEqual(texts, expected, JSON.stringify(options));
    await page.click("dialog.confirm-dialog button:not(.confirm-dialog-proceed)");
    assert.equal(await page.evaluate(() => window.answer), false);
  }
});

test("Escape, Enter, Space and a close from elsewhere all answer no", async () => {
  const page = await freshPage();
  const ways = {
    Escape: () => page.keyboard.press("Escape"),
    Enter: () => page.keyboard.press("Enter"),
    Space: () => page.keyboard.press("Space"),
    close: () => page.evaluate(() => document.querySelector("dialog.confirm-dialog").close()),
  };
  for (const [name, act] of Object.entries(ways)) {
    await ask(page);
    await act();
    assert.equal(await page.evaluate(() => window.answer), false, name);
    assert.equal(await dialogCount(page), 0, name);
  }
  assert.deepEqual(page.errors, []);
});

test("a click on the backdrop answers nothing", async () => {
  const page = await freshPage();
  await ask(page);
  await page.evaluate(() => {
    window.settled = false;
    window.answer.then(() => { window.settled = true; });
  });
  await page.mouse.click(6, 6);
  await page.evaluate(() => window.nextFrames());
  assert.equal(await page.evaluate(() => window.settled), false);
  assert.equal(await page.evaluate(() => document.querySelector("dialog.confirm-dialog").open), true);
  await page.click(".confirm-dialog-proceed");
  assert.equal(await page.evaluate(() => window.answer), true);
});

test("a second question while one is shown shares the first one's answer", async () => {
  const page = await freshPage();
  await page.evaluate(() => {
    window.first = showConfirmDialog({ title: "First" });
    window.second = showConfirmDialog({ title: "Second" });
  });
  assert.equal(await dialogCount(page), 1);
  assert.equal(await page.textContent("dialog.confirm-dialog h2"), "First");
  await page.click(".confirm-dialog-proceed");
  assert.deepEqual(await page.evaluate(() => Promise.all([window.first, window.second])), [true, true]);
  // Once answered, the next question builds a dialog of its own.
  await ask(page, { title: "Third" });
  assert.equal(await page.textContent("dialog.confirm-dialog h2"), "Third");
  await page.keyboard.press("Escape");
  assert.equal(await page.evaluate(() => window.answer), false);
});

test("a dialog that cannot be shown answers no and leaves nothing behind", async () => {
  const page = await freshPage();
  const result = await page.evaluate(async () => {
    const showModal = HTMLDialogElement.prototype.showModal;
    HTMLDialogElement.prototype.showModal = () => { throw new DOMException("refused", "InvalidStateError"); };
    const answer = await showConfirmDialog();
    HTMLDialogElement.prototype.showModal = showModal;
    return { answer, left: document.querySelectorAll("dialog.confirm-dialog").length };
  });
  assert.deepEqual(result, { answer: false, left: 0 });
  await ask(page);
  assert.equal(await dialogCount(page), 1);
});

// The focus goes back to the element that had it one frame after the answer, unless the
// caller's continuation has disabled or removed it, or a dialog is open by then.
test("focus is given back one frame after the answer, under its conditions", async () => {
  const page = await freshPage();
  const cancel = "button:not(.confirm-dialog-proceed)";
  const proceed = ".confirm-dialog-proceed";
  const cases = [
    { name: "no", click: cancel, then: "nothing", back: true },
    { name: "yes", click: proceed, then: "nothing", back: true },
    { name: "focus moved by the caller", click: cancel, then: "moveFocus", back: true },
    { name: "disabled by the caller", click: proceed, then: "disable", back: false },
    { name: "removed by the caller", click: cancel, then: "remove", back: false },
    { name: "another dialog open", click: cancel, then: "openDialog", back: false },
  ];
  for (const { name, click, then, back } of cases) {
    await page.evaluate((then) => {
      const openDialog = document.getElementById("openDialog");
      openDialog.close();
      let target = document.getElementById("focusTarget");
      if (!target) {
        target = document.createElement("button");
        target.id = "focusTarget";
        target.textContent = "target";
        document.querySelector(".document-actions").append(target);
      }
      target.disabled = false;
      target.focus();
      const continuations = {
        nothing() {},
        moveFocus() { document.getElementById("approver").focus(); },
        disable() { target.disabled = true; },
        remove() { target.remove(); },
        openDialog() { openDialog.showModal(); },
      };
      window.answer = showConfirmDialog().then((a) => {
        continuations[then]();
        return a;
      });
    }, then);
    await page.click(`dialog.confirm-dialog ${click}`);
    await page.evaluate(() => window.answer);
    await page.evaluate(() => window.nextFrames());
    const focusedTarget = await page.evaluate(() => document.activeElement?.id === "focusTarget");
    assert.equal(focusedTarget, back, name);
  }
  assert.deepEqual(page.errors, []);
});

test("the dialog keeps inside narrow windows", async () => {
  for (const [width, expected] of [[1360, { width: 440, padding: "27px", heading: "22px" }], [400, { width: 368, padding: "23px", heading: "21px" }]]) {
    const page = await freshPage({ width, height: 700 });
    await ask(page);
    const look = await page.evaluate(() => {
      const d = document.querySelector("dialog.confirm-dialog");
      const r = d.getBoundingClientRect();
      return {
        width: r.width,
        padding: getComputedStyle(d.firstElementChild).paddingTop,
        heading: getComputedStyle(d.querySelector("h2")).fontSize,
        centred: Math.abs(r.left - (innerWidth - r.right)) <= 1,
      };
    });
    assert.deepEqual(look, { ...expected, centred: true }, `${width} px wide`);
    await page.context().close();
  }
});
