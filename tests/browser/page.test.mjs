import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { startSession } from "../support/browser.mjs";
import { editorTestPage } from "../support/editor-page.mjs";
import { ROOT } from "../support/paths.mjs";

let session;
let path;
before(async () => {
  session = await startSession();
  path = await editorTestPage("tests/browser/entries/page.js", "page");
});
after(() => session.close());

const open = (viewport) => session.newPage(path, viewport);

test("the page source holds no inline code and loads app.js last", () => {
  const html = readFileSync(join(ROOT, "editor", "index.html"), "utf8");
  assert.deepEqual(html.match(/<script\b[^>]*>[^<]*<\/script>/g), ['<script type="module" src="app.js"></script>']);
  assert.match(html, /<script type="module" src="app\.js"><\/script>\s*<\/body>/);
  assert.doesNotMatch(html, /<style\b|\sstyle=|\son[a-z]+=/i);
});

test("every element the editor addresses is there, once, in its initial state", async () => {
  const page = await open();
  const state = await page.evaluate(() => {
    const ids = [...document.querySelectorAll("[id]")].map((e) => e.id);
    const byId = (id) => document.getElementById(id);
    const labelsWithoutControl = [...document.querySelectorAll("label")]
      .filter((l) => !l.htmlFor || !byId(l.htmlFor)).map((l) => l.textContent);
    const disabled = (list) => Object.fromEntries(list.map((id) => [id, byId(id).disabled]));
    return {
      duplicateIds: ids.filter((id, i) => ids.indexOf(id) !== i),
      labelsWithoutControl,
      disabled: disabled(["closeDocument", "selection", "add", "remove", "save", "until", "approver",
        "authorized", "width", "prev", "next", "zoom", "pdf"]),
      hidden: { sheet: byId("sheet").hidden, emptyState: byId("emptyState").hidden, startupPdf: byId("startupPdf").hidden },
      dialogOpen: byId("openDialog").open,
      helpOpen: document.querySelector("details.help").open,
      accept: [byId("pdf").accept, byId("startupPdf").accept],
      approver: [byId("approver").maxLength, byId("approver").placeholder, byId("approver").required],
      width: [byId("width").min, byId("width").max, byId("width").value, byId("width").step, byId("widthValue").value],
      zoom: [...byId("zoom").options].map((o) => [o.value, o.text, o.selected]),
      selection: [...byId("selection").options].map((o) => [o.text, o.hasAttribute("value")]),
      sheet: [...byId("sheet").children].map((e) => e.id),
      stampChildren: [...byId("stamp").children].map((e) => e.id),
      stamp: [byId("stamp").tabIndex, byId("stamp").getAttribute("role"), byId("stamp").getAttribute("aria-label")],
      workspace: [byId("documentWorkspace").tabIndex, byId("documentWorkspace").getAttribute("aria-label")],
      status: [byId("status").getAttribute("role"), byId("status").getAttribute("aria-live"), byId("status").textContent],
      texts: ["documentName", "pages", "pageInfo", "stampCount"].map((id) => byId(id).textContent),
      startupFocus: byId("startupOpen").autofocus,
      lastInBody: document.body.lastElementChild.tagName,
    };
  });
  assert.deepEqual(state, {
    duplicateIds: [],
    labelsWithoutControl: [],
    disabled: {
      closeDocument: true, selection: true, add: true, remove: true, save: true, until: false, approver: false,
      authorized: false, width: false, prev: false, next: false, zoom: false, pdf: false,
    },
    hidden: { sheet: true, emptyState: false, startupPdf: true },
    dialogOpen: false,
    helpOpen: false,
    accept: ["application/pdf,.pdf", "application/pdf,.pdf"],
    approver: [70, "Authorized staff member", true],
    width: ["220", "540", "380", "", "380 px"],
    zoom: [["fit", "Fit width", true], ["65", "65%", false], ["80", "80%", false], ["100", "100%", false],
      ["125", "125%", false], ["150", "150%", false]],
    selection: [["No stamp selected", false]],
    sheet: ["pdfCanvas", "stamp"],
    stampChildren: ["stampCanvas"],
    stamp: [0, "img", "Drag stamp to position; arrow keys move stamp"],
    workspace: [-1, "PDF preview"],
    status: ["status", "polite", "Open a PDF to begin."],
    texts: ["No document open", "No PDF", "", ""],
    startupFocus: true,
    lastInBody: "SCRIPT",
  });
  assert.deepEqual(page.errors, []);
});

// Shows the sheet with a page canvas of the given editor-space size, as the preview does.
function showSheet(page, width, height) {
  return page.evaluate(([w, h]) => {
    const canvas = document.getElementById("pdfCanvas");
    canvas.width = Math.ceil(w);
    canvas.height = Math.ceil(h);
    canvas.style.width = `${w}px`;
    canvas.style.height = `${h}px`;
    document.getElementById("sheet").hidden = false;
    document.getElementById("emptyState").hidden = true;
  }, [width, height]);
}

test("hidden elements leave the layout; an empty stamp count takes no room", async () => {
  const page = await open();
  const boxes = await page.evaluate(() => {
    const height = (id) => document.getElementById(id).getBoundingClientRect().height;
    const count = document.getElementById("stampCount");
    const result = { emptyCount: height("stampCount") };
    count.textContent = "2 stamps";
    result.filledCount = height("stampCount") > 0;
    for (const id of ["sheet", "stamp", "emptyState"]) {
      const el = document.getElementById(id);
      document.getElementById("sheet").hidden = false;
      el.hidden = true;
      result[id] = getComputedStyle(el).display;
      el.hidden = false;
      result[`${id}Shown`] = getComputedStyle(el).display;
    }
    return result;
  });
  assert.deepEqual(boxes, {
    emptyCount: 0, filledCount: true,
    // The sheet is a flex item of the viewport, so its inline block is laid out as a block.
    sheet: "none", sheetShown: "block",
    stamp: "none", stampShown: "block",
    emptyState: "none", emptyStateShown: "block",
  });
});

test("the active stamp's height follows its width at 788 / 1997", async () => {
  const page = await open();
  await showSheet(page, 887.4, 1148.4);
  for (const [width, height] of [[380, 149.94], [220, 86.81], [540, 213.08]]) {
    const box = await page.evaluate((w) => {
      const stamp = document.getElementById("stamp");
      if (w !== 380) stamp.style.width = `${w}px`;
      const canvas = document.getElementById("stampCanvas").getBoundingClientRect();
      const r = stamp.getBoundingClientRect();
      return { w: r.width, h: r.height, canvas: [canvas.width, canvas.height] };
    }, width);
    assert.equal(box.w, width);
    // Layout works in 1/64 px steps.
    assert.ok(Math.abs(box.h - height) < 1 / 64, `${width} px wide: ${box.h} high`);
    assert.deepEqual(box.canvas, [box.w, box.h]);
  }
});

test("pointer input lands on the stamp elements, the active stamp on top", async () => {
  const page = await open();
  await showSheet(page, 600, 800);
  const hits = await page.evaluate(() => {
    const sheet = document.getElementById("sheet");
    const stamp = document.getElementById("stamp");
    // A placed stamp as the placement code builds it, overlapping the active one.
    const placed = document.createElement("button");
    placed.type = "button";
    placed.className = "placed-stamp";
    placed.style.cssText = "left: 200px; top: 120px; width: 300px";
    placed.append(document.createElement("canvas"));
    sheet.insertBefore(placed, stamp);
    const at = (x, y) => {
      const hit = document.elementFromPoint(x, y);
      return hit.id || hit.className;
    };
    const s = stamp.getBoundingClientRect();
    const p = placed.getBoundingClientRect();
    return {
      stampCentre: at(s.left + 20, s.top + 20),
      placedAlone: at(p.right - 10, p.bottom - 10),
      overlap: at(p.left + 5, p.top + 5),
      placedHeight: Math.abs(p.height - (300 * 788) / 1997) < 1 / 64,
      touchAction: getComputedStyle(stamp).touchAction,
      userSelect: getComputedStyle(stamp).userSelect,
    };
  });
  assert.deepEqual(hits, {
    stampCentre: "stamp", placedAlone: "placed-stamp", overlap: "stamp",
    placedHeight: true, touchAction: "none", userSelect: "none",
  });
});

test("a narrow sheet is centred; a wide one starts at the padding and scrolls to both edges", async () => {
  const page = await open();
  await showSheet(page, 500, 700);
  const narrow = await page.evaluate(() => {
    const v = document.getElementById("viewport").getBoundingClientRect();
    const s = document.getElementById("sheet").getBoundingClientRect();
    return [s.left - v.left, v.right - s.right];
  });
  assert.ok(Math.abs(narrow[0] - narrow[1]) <= 1, `margins ${narrow}`);
  await showSheet(page, 2000, 700);
  const wide = await page.evaluate(() => {
    const viewport = document.getElementById("viewport");
    const left = document.getElementById("sheet").getBoundingClientRect().left - viewport.getBoundingClientRect().left;
    viewport.scrollLeft = viewport.scrollWidth;
    const right = viewport.getBoundingClientRect().right - document.getElementById("sheet").getBoundingClientRect().right;
    return { left, right: right - (viewport.offsetWidth - viewport.clientWidth) };
  });
  assert.deepEqual(wide, { left: 32, right: 32 });
});

test("a long file name stays on one line with an ellipsis", async () => {
  const page = await open({ width: 800, height: 700 });
  const name = await page.evaluate(() => {
    const el = document.getElementById("documentName");
    const oneLine = el.getBoundingClientRect().height;
    el.textContent = "a-very-long-file-name-".repeat(20) + ".pdf";
    return {
      sameHeight: el.getBoundingClientRect().height === oneLine,
      cut: el.scrollWidth > el.clientWidth,
      ellipsis: getComputedStyle(el).textOverflow,
      controlsInside: document.querySelector(".preview-controls").getBoundingClientRect().right <= innerWidth,
    };
  });
  assert.deepEqual(name, { sameHeight: true, cut: true, ellipsis: "ellipsis", controlsInside: true });
});

test("the header's Open PDF opens the file chooser from anywhere on it, with a lime focus ring", async () => {
  const page = await open();
  // The driver starts intercepting file choosers when the first listener is added; a round trip
  // to the page makes sure that has happened before the first click.
  page.on("filechooser", () => {});
  await page.evaluate(() => 0);
  const box = await (await page.$("label.open-file")).boundingBox();
  // Raw mouse clicks: corners (over the stretched input), the label's own border, the centre.
  const points = [[2, 2], [box.width - 2, box.height - 2], [box.width / 2, box.height - 0.5], [box.width / 2, box.height / 2]];
  for (const [x, y] of points) {
    const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.mouse.click(box.x + x, box.y + y)]);
    assert.equal(await chooser.element().evaluate((e) => e.id), "pdf", `${x},${y}`);
  }
  await page.focus("#pdf");
  const outline = await page.$eval("label.open-file", (l) => {
    const s = getComputedStyle(l);
    return [s.outlineStyle, s.outlineWidth, s.outlineColor, s.outlineOffset];
  });
  assert.deepEqual(outline, ["solid", "3px", "rgb(213, 250, 67)", "3px"]);
});

// Widths and heights of the window: the grid (one column when narrow, still a grid), the page
// scrolling, and the padding that the fit-width zoom subtracts.
test("layouts by window size", async () => {
  const cases = [
    { viewport: { width: 1360, height: 900 }, columns: "300px 1060px", padding: 64, pageScrolls: false, viewportHeight: null },
    { viewport: { width: 900, height: 900 }, columns: "300px 600px", padding: 46, pageScrolls: false, viewportHeight: null },
    { viewport: { width: 700, height: 900 }, columns: "700px", padding: 36, pageScrolls: true, viewportHeight: 585 },
    { viewport: { width: 600, height: 500 }, columns: "600px", padding: 36, pageScrolls: true, viewportHeight: 420 },
  ];
  for (const { viewport, columns, padding, pageScrolls, viewportHeight } of cases) {
    const page = await open(viewport);
    const narrow = viewportHeight !== null;
    const layout = await page.evaluate((narrow) => {
      const main = getComputedStyle(document.querySelector("main"));
      const area = document.getElementById("viewport");
      const style = getComputedStyle(area);
      const aside = document.querySelector("aside").getBoundingClientRect();
      const workspace = document.getElementById("documentWorkspace").getBoundingClientRect();
      return {
        display: main.display,
        columns: main.gridTemplateColumns,
        padding: parseFloat(style.paddingLeft) + parseFloat(style.paddingRight),
        pageScrolls: document.documentElement.scrollHeight > innerHeight,
        viewportHeight: narrow ? area.getBoundingClientRect().height : null,
        sidebarAbove: aside.bottom <= workspace.top,
        jump: getComputedStyle(document.querySelector(".preview-jump")).display,
        savePanel: getComputedStyle(document.querySelector(".save-panel")).position,
      };
    }, narrow);
    assert.deepEqual(layout, {
      display: "grid", columns, padding, pageScrolls, viewportHeight,
      sidebarAbove: narrow,
      jump: narrow ? "inline-block" : "none",
      savePanel: narrow ? "sticky" : "static",
    }, JSON.stringify(viewport));
    await page.context().close();
  }
});

test("reduced motion switches transitions off and scrolling jumps", async () => {
  const page = await open();
  await page.emulateMedia({ reducedMotion: "reduce" });
  const motion = await page.$eval("#save", (b) => [getComputedStyle(b).transitionProperty, getComputedStyle(document.documentElement).scrollBehavior]);
  assert.deepEqual(motion, ["none", "auto"]);
});
