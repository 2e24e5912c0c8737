// Stamp placement and selection on the real editor page: the stamps of the shown page, the
// clamp, drags, keys, the size slider, the value fields, adding and removing.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { workspacePdf } from "../support/test-pdfs.mjs";
import { record, state, workspaceSession } from "../support/workspace-page.mjs";

// US Letter at the preview scale.
const W = 887.4;
const H = 1148.4;
const height = (w) => (w * 788) / 1997;

let workspace;
before(async () => {
  workspace = await workspaceSession({
    letter: await workspacePdf([{}, {}]),
    // 290 x 145 and 435 x 72.5 in editor space.
    small: await workspacePdf([{ size: [200, 100] }]),
    strip: await workspacePdf([{ size: [300, 50] }]),
  });
});
after(() => workspace.close());

const near = (actual, expected, what, tolerance = 1e-9) =>
  assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual} is not ${expected}`);

function nearStamp(actual, [x, y, w], what, tolerance = 1e-9) {
  near(actual.x, x, `${what} x`, tolerance);
  near(actual.y, y, `${what} y`, tolerance);
  near(actual.w, w, `${what} w`, tolerance);
}

const selected = async (page) => {
  const s = await state(page);
  return s.stamps[s.selectedIndex];
};

// The shown page's stamp elements: selection options, placed stamps and the active stamp.
function pageView(page) {
  return page.evaluate(() => {
    const stamp = document.getElementById("stamp");
    const px = (el) => [el.style.left, el.style.top, el.style.width];
    return {
      options: [...document.getElementById("selection").options].map((o) => [o.value, o.text, o.selected]),
      placed: [...document.querySelectorAll("#sheet > .placed-stamp")].map((b) => ({
        label: b.getAttribute("aria-label"), type: b.type, at: px(b),
        canvas: [b.firstElementChild.width, b.firstElementChild.height], beforeActive: b.nextElementSibling !== null,
      })),
      active: { at: px(stamp), hidden: stamp.hidden, focused: document.activeElement === stamp },
      fields: ["until", "approver", "authorized"].map((id) => document.getElementById(id).value),
      slider: document.getElementById("width").value,
      readout: document.getElementById("widthValue").textContent,
    };
  });
}

test("the shown page's stamps: options, placed stamps at their stored places, the active stamp", async () => {
  const stamps = [
    record(1, 100, 200, 400),
    record(2, 10, 10, 300),
    record(1, 800, 1100, 600, { approver: "Off page" }),
    record(1, 50, 700, 250, { until: "" }),
  ];
  const page = await workspace.page({ fixture: "letter", stamps });
  const view = await pageView(page);
  assert.deepEqual(view.options, [
    ["0", "Stamp 1 \u2014 2026-06-30", true],
    ["2", "Stamp 3 \u2014 2026-06-30", false],
    ["3", "Stamp 4 \u2014 date needed", false],
  ]);
  assert.deepEqual(view.placed, [
    { label: "Edit stamp 3", type: "button", at: ["800px", "1100px", "600px"], canvas: [1997, 788], beforeActive: true },
    { label: "Edit stamp 4", type: "button", at: ["50px", "700px", "250px"], canvas: [1997, 788], beforeActive: true },
  ]);
  assert.deepEqual(view.active, { at: ["100px", "200px", "400px"], hidden: false, focused: false });
  assert.deepEqual(view.fields, ["2026-06-30", "Eva Lind", "2026-01-05"]);
  assert.deepEqual([view.slider, view.readout], ["400", "400 px"]);

  // Selecting the stamp stored off the page pulls it inside and gives it the keyboard focus.
  await page.click(".placed-stamp[aria-label='Edit stamp 3']", { force: true });
  const s = await state(page);
  assert.equal(s.selectedIndex, 2);
  nearStamp(s.stamps[2], [W - 600, H - height(600), 600], "clamped");
  assert.deepEqual(s.stamps[1], stamps[1], "stamps of other pages are left alone");
  const after = await pageView(page);
  assert.equal(after.active.focused, true);
  assert.deepEqual(after.fields, ["2026-06-30", "Off page", "2026-01-05"]);
  assert.deepEqual(after.placed.map((p) => p.label), ["Edit stamp 1", "Edit stamp 4"]);
  assert.deepEqual(after.options.map((o) => o[2]), [false, true, false]);

  // The list selects too; while busy a placed stamp's click does nothing.
  await page.selectOption("#selection", "3");
  assert.equal((await state(page)).selectedIndex, 3);
  await page.evaluate(() => {
    workspace.setBusy(true);
    document.querySelector(".placed-stamp").click();
    workspace.setBusy(false);
  });
  assert.equal((await state(page)).selectedIndex, 3);
  assert.deepEqual(page.errors, []);
});

test("the clamp narrows a stamp to its page and keeps it inside", async () => {
  const cases = [
    // fixture, stored x y w, expected x y w
    // Narrower than the stamp: the page's width; lower than it: as wide as the page's height allows.
    ["small", [35, 50, 460], [0, 145 - height(290), 290]],
    ["strip", [35, 50, 460], [35, 0, (72.5 * 1997) / 788]],
    ["letter", [0, 0, 5000], [0, 0, W]],
    ["letter", [50000, 50000, 300], [W - 300, H - height(300), 300]],
    ["letter", [35, 50, 180], [35, 50, 180]],
  ];
  for (const [fixture, stored, expected] of cases) {
    const page = await workspace.page({ fixture, stamps: [record(1, ...stored)] });
    const stamp = await selected(page);
    nearStamp(stamp, expected, `${fixture} ${stored}`);
    const view = await pageView(page);
    // The style keeps the numbers unrounded; reading it back gives six digits.
    nearStamp(Object.fromEntries(["x", "y", "w"].map((k, i) => [k, parseFloat(view.active.at[i])])), expected, "style", 0.01);
    // The slider holds whole numbers from 220 to 540; the read-out shows the rounded width.
    const rounded = Math.round(stamp.w);
    assert.deepEqual([view.slider, view.readout], [String(Math.min(540, Math.max(220, rounded))), `${rounded} px`]);
  }
});

test("the size slider sets the width and the clamp pushes the stamp back inside", async () => {
  const page = await workspace.page({ fixture: "letter", stamps: [record(1, 700, 100, 180)] });
  const slide = (value) => page.evaluate((v) => {
    const slider = document.getElementById("width");
    slider.value = v;
    slider.dispatchEvent(new Event("input"));
  }, value);
  await slide("300");
  nearStamp(await selected(page), [W - 300, 100, 300], "wider at the right edge");
  assert.equal(await page.textContent("#widthValue"), "300 px");
  await slide("220");
  nearStamp(await selected(page), [W - 300, 100, 220], "narrower: the corner stays");
});

test("a pointer drag moves by the client distance divided by the zoom", async () => {
  const page = await workspace.page({ fixture: "letter", stamps: [record(1, 100, 200, 400)] });
  await page.selectOption("#zoom", "150");
  const box = await page.locator("#stamp").boundingBox();
  const start = [box.x + 50, box.y + 50];
  await page.mouse.move(...start);
  await page.mouse.down();
  await page.mouse.move(start[0] + 15, start[1] + 30);
  nearStamp(await selected(page), [110, 220, 400], "during the drag");
  await page.mouse.move(start[0] - 1000, start[1] + 30);
  await page.mouse.up();
  nearStamp(await selected(page), [0, 220, 400], "beyond the left edge");

  // Moves after the release do nothing; nor does a drag with the secondary button.
  await page.mouse.move(start[0] + 100, start[1] + 100);
  await page.mouse.move(start[0] - 30, start[1] + 30);
  await page.mouse.down({ button: "right" });
  await page.mouse.move(start[0] + 100, start[1] + 100);
  await page.mouse.up({ button: "right" });
  nearStamp(await selected(page), [0, 220, 400], "after the release");
});

test("releasing a second pointer ends the drag without moving the stamp", async () => {
  const page = await workspace.page({ fixture: "letter", stamps: [record(1, 100, 200, 400)] });
  const box = await page.locator("#stamp").boundingBox();
  const start = [box.x + 50, box.y + 50];
  await page.mouse.move(...start);
  await page.mouse.down();
  await page.evaluate(([x, y]) => {
    document.getElementById("stamp").dispatchEvent(new PointerEvent("pointerup", { pointerId: 77, clientX: x, clientY: y, bubbles: true }));
  }, [start[0] + 300, start[1] + 300]);
  nearStamp(await selected(page), [100, 200, 400], "second pointer released");
  await page.mouse.move(start[0] + 40, start[1] + 40);
  await page.mouse.up();
  nearStamp(await selected(page), [100, 200, 400], "the drag had ended");
});

test("a cancelled pointer or a lost capture ends the drag without moving the stamp", async () => {
  const page = await workspace.page({ fixture: "letter", stamps: [record(1, 100, 200, 400)] });
  await page.evaluate(() => {
    document.getElementById("stamp").addEventListener("pointerdown", (e) => { window.dragPointer = e.pointerId; });
  });
  const box = await page.locator("#stamp").boundingBox();
  const start = [box.x + 50, box.y + 50];
  for (const end of ["cancel", "lostCapture"]) {
    await page.mouse.move(...start);
    await page.mouse.down();
    // A first move, so that the capture is in force before it ends.
    await page.mouse.move(start[0] + 10, start[1]);
    await page.evaluate((how) => {
      const stamp = document.getElementById("stamp");
      if (how === "cancel") stamp.dispatchEvent(new PointerEvent("pointercancel", { pointerId: window.dragPointer, bubbles: true }));
      else stamp.releasePointerCapture(window.dragPointer);
    }, end);
    // Still over the stamp, so its move handler sees these moves.
    await page.mouse.move(start[0] + 30, start[1] + 10);
    await page.mouse.up();
    nearStamp(await selected(page), [110, 200, 400], end);
    await page.evaluate(() => { workspace.placeSelectedStamp(100, 200, 400); });
  }
});

test("arrow keys move the stamp one unit, ten with Shift, and stop at the page's edges", async () => {
  const page = await workspace.page({ fixture: "letter", stamps: [record(1, 100, 200, 400)] });
  await page.selectOption("#zoom", "150");
  await page.focus("#stamp");
  const moves = [
    ["ArrowRight", [101, 200]], ["ArrowDown", [101, 201]], ["ArrowLeft", [100, 201]], ["ArrowUp", [100, 200]],
    ["Shift+ArrowRight", [110, 200]], ["Shift+ArrowDown", [110, 210]], ["Shift+ArrowLeft", [100, 210]], ["Shift+ArrowUp", [100, 200]],
  ];
  for (const [key, [x, y]] of moves) {
    await page.keyboard.press(key);
    nearStamp(await selected(page), [x, y, 400], key);
  }
  for (let i = 0; i < 11; i++) await page.keyboard.press("Shift+ArrowLeft");
  nearStamp(await selected(page), [0, 200, 400], "left edge");
  await page.evaluate(() => { workspace.documentState.stamps[0].y = 1148.4 - (400 * 788) / 1997 - 3; });
  for (let i = 0; i < 2; i++) await page.keyboard.press("Shift+ArrowDown");
  nearStamp(await selected(page), [0, H - height(400), 400], "bottom edge");

  // The page keeps other keys; an arrow key's own action is prevented; nothing moves while busy.
  const prevented = await page.evaluate(() => {
    const stamp = document.getElementById("stamp");
    const send = (key) => {
      const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
      stamp.dispatchEvent(event);
      return event.defaultPrevented;
    };
    const result = [send("ArrowUp"), send("a")];
    workspace.setBusy(true);
    result.push(send("ArrowUp"));
    workspace.setBusy(false);
    return result;
  });
  assert.deepEqual(prevented, [true, false, false]);
  nearStamp(await selected(page), [0, H - height(400) - 1, 400], "one move of the three");
});

test("adding a stamp: beside the selected one, or at the first stamp's place without one", async () => {
  const page = await workspace.page({ fixture: "letter", stamps: [record(1, 100, 200, 400), record(1, 480, 1000, 400)] });
  await page.fill("#approver", "  Noor Haddad ");
  await page.click("#add");
  let s = await state(page);
  assert.equal(s.selectedIndex, 2);
  assert.deepEqual(s.stamps[2], {
    version: 1, page: 1, x: 124, y: 224, w: 400,
    values: { until: "2026-06-30", approver: "Noor Haddad", authorized: "2026-01-05" },
  });
  assert.equal(await page.textContent("#status"), "Another stamp added. Drag it into position; select any stamp to edit it.");
  assert.equal(await page.evaluate(() => document.activeElement.id), "stamp");

  // Near the right and bottom edges the new stamp is pushed back inside.
  await page.selectOption("#selection", "1");
  await page.click("#add");
  s = await state(page);
  nearStamp(s.stamps[3], [W - 400, H - height(400), 400], "pushed inside");

  // On a page without stamps the new one starts at (35, 50), 460 wide.
  await page.click("#next");
  await page.waitForFunction(() => workspace.documentState.page === 2 && !workspace.documentState.busy);
  assert.equal((await state(page)).selectedIndex, -1);
  await page.click("#add");
  s = await state(page);
  assert.equal(s.selectedIndex, 4);
  assert.deepEqual([s.stamps[4].page, s.stamps[4].x, s.stamps[4].y, s.stamps[4].w], [2, 35, 50, 460]);
  assert.deepEqual((await pageView(page)).options, [["4", "Stamp 5 \u2014 2026-06-30", true]]);
});

test("removing renumbers the later stamps and leaves the page's first stamp selected", async () => {
  const stamps = [record(1, 10, 10, 300), record(2, 10, 10, 300), record(1, 10, 400, 300, { until: "2027-01-01" }), record(1, 10, 800, 300)];
  const page = await workspace.page({ fixture: "letter", stamps });
  await page.click("#remove");
  let s = await state(page);
  assert.deepEqual(s.stamps.map((r) => [r.page, r.y]), [[2, 10], [1, 400], [1, 800]]);
  assert.equal(s.selectedIndex, 1);
  let view = await pageView(page);
  assert.deepEqual(view.options, [["1", "Stamp 2 \u2014 2027-01-01", true], ["2", "Stamp 3 \u2014 2026-06-30", false]]);
  assert.deepEqual(view.placed.map((p) => p.label), ["Edit stamp 3"]);
  assert.equal(await page.textContent("#status"), "Selected stamp removed.");
  assert.equal(view.active.focused, false);

  await page.click("#remove");
  await page.click("#remove");
  s = await state(page);
  assert.deepEqual([s.stamps.length, s.selectedIndex], [1, -1]);
  view = await pageView(page);
  assert.deepEqual(view.options, [["No stamp on this page", "No stamp on this page", true]]);
  assert.deepEqual(view.placed, []);
  assert.equal(view.active.hidden, true);
  for (const id of ["#remove", "#width", "#selection"]) assert.equal(await page.isDisabled(id), true, id);
  assert.equal(await page.isDisabled("#add"), false);

  // With nothing selected, removing does nothing.
  await page.evaluate(() => workspace.removeSelectedStamp());
  assert.equal((await state(page)).stamps.length, 1);
});

test("the value fields go into the selected stamp and retitle its option", async () => {
  const stamps = [record(1, 10, 10, 300, { until: "", extra: "kept until edited" }), record(1, 10, 400, 300, { until: "2024-13-45" })];
  const page = await workspace.page({ fixture: "letter", stamps });
  assert.equal(await page.evaluate(() => document.getElementById("selection").options[0].text), "Stamp 1 \u2014 date needed");
  await page.fill("#until", "2026-09-30");
  let s = await state(page);
  assert.deepEqual(s.stamps[0].values, { until: "2026-09-30", approver: "Eva Lind", authorized: "2026-01-05" });
  assert.equal(await page.evaluate(() => document.getElementById("selection").options[0].text), "Stamp 1 \u2014 2026-09-30");

  // A stored text that is no calendar date shows as an empty field and is stored empty by the
  // next edit of any field.
  await page.selectOption("#selection", "1");
  assert.equal(await page.inputValue("#until"), "");
  assert.equal((await state(page)).stamps[1].values.until, "2024-13-45");
  await page.fill("#approver", "Eva Lind-Berg");
  s = await state(page);
  assert.deepEqual(s.stamps[1].values, { until: "", approver: "Eva Lind-Berg", authorized: "2026-01-05" });
  assert.equal(await page.evaluate(() => document.getElementById("selection").selectedOptions[0].text), "Stamp 2 \u2014 date needed");

  // Without a selected stamp typing changes no record, and the next added stamp takes the text.
  await page.click("#remove");
  await page.click("#remove");
  await page.fill("#approver", "Typed Later");
  assert.deepEqual((await state(page)).stamps, []);
  await page.click("#add");
  assert.equal((await selected(page)).values.approver, "Typed Later");
});
