// The editor as shipped, driven through its own page: start-up, opening and closing documents,
// the unsaved-changes question and the control states that follow from the document state.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import {
  answer, appSession, chooseFile, clickAndWait, fill, openFile, question, statusCount, untilDone, view, waitForStatus,
} from "../support/app-page.mjs";
import { record as savedRecord, taggedPdf } from "../support/pdf-fixtures.mjs";
import { encryptPdf, makePdf } from "../support/pdf-tools.mjs";
import { workspacePdf } from "../support/test-pdfs.mjs";

const UNSAVED = "This document has stamp changes that have not been saved. Save the PDF first if you want to keep them.";
const DOCUMENT_CONTROLS = ["zoom", "save", "closeDocument", "prev", "next", "width", "add", "remove", "selection"];

let app;
const pdfs = {};
before(async () => {
  app = await appSession();
  pdfs.letter = await workspacePdf([{}]);
  pdfs.three = await workspacePdf([{}, {}, {}]);
  // 290 x 145 in editor space: the first stamp (460 wide) does not fit.
  pdfs.small = await workspacePdf([{ size: [200, 100] }]);
  pdfs.pages3and5 = await taggedPdf([
    ["page"], ["page"],
    ["page", { stamp: savedRecord(3, { x: 100, y: 120, values: { until: "2027-01-31", approver: "Ada Brandt", authorized: "2026-02-01" } }) }],
    ["page"],
    ["page", { stamp: savedRecord(5) }],
  ]);
  // A record whose page number is not its own page's fails the check and stays drawn.
  pdfs.failedRecord = await taggedPdf([[{ stamp: savedRecord(2) }]]);
  // Records made on a larger page: the second one lies beyond this page's edge.
  pdfs.largerPage = await taggedPdf([[{ stamp: savedRecord(1, { x: 700, y: 40 }) }, { stamp: savedRecord(1, { x: 1400, y: 1900 }) }]]);
  pdfs.kimPark = await taggedPdf([
    [{ stamp: savedRecord(1, { values: { until: "2026-06-30", approver: "Kim Park", authorized: "2026-05-04" } }) }],
  ]);
  pdfs.password = encryptPdf(pdfs.letter, { userPassword: "secret" });
  pdfs.encrypted = encryptPdf(pdfs.letter);
  // The cross-reference offset points nowhere: pdf.js rebuilds the table by scanning.
  const plain = Buffer.from(await makePdf({ pages: [{}, {}] })).toString("latin1");
  pdfs.damaged = new Uint8Array(Buffer.from(plain.replace(/startxref\n\d+/, "startxref\n999999"), "latin1"));
});
after(() => app.close());

test("start-up: no document, the start-up dialog shown, the start date offered, the stamp drawn", async () => {
  const page = await app.page({ clock: new Date(2026, 0, 5, 23, 59) });
  await page.waitForFunction(() => document.getElementById("stampCanvas").width === 1997);
  const seen = await view(page);
  assert.deepEqual(seen.fields, { until: "", approver: "", authorized: "2026-01-05" });
  assert.equal(seen.status, "Open a PDF to begin.");
  assert.deepEqual(seen.documentName, ["No document open", "No document open"]);
  assert.deepEqual([seen.sheetHidden, seen.emptyHidden, seen.stampHidden, seen.startupOpen], [true, false, true, true]);
  assert.deepEqual(seen.disabled, DOCUMENT_CONTROLS);
  assert.equal(seen.stampCount, "");
  assert.deepEqual(page.errors, []);

  await page.click("#startupDismiss");
  assert.equal((await view(page)).startupOpen, false);
  // The empty state's button opens the header's chooser.
  const chooser = page.waitForEvent("filechooser");
  await page.click("#openEmpty");
  assert.equal(await (await chooser).element().getAttribute("id"), "pdf");
});

test("start-up failures: the worker's is kept for every open, the artwork's is shown at once", async () => {
  const cases = [
    {
      what: "worker script not found",
      route: ["**/pdf.worker.min.mjs", (r) => r.fulfill({ status: 404, body: "" })],
      startup: "Open a PDF to begin.",
      open: "Could not open PDF: Could not load the bundled PDF worker.",
    },
    {
      what: "artwork that is no image",
      route: ["**/assets/stamp.png", (r) => r.fulfill({ status: 200, contentType: "image/png", body: "not a picture" })],
      startup: /^Stamp image failed: .+/,
      open: /^Could not open PDF: .+/,
    },
  ];
  for (const { what, route, startup, open } of cases) {
    const page = await app.page({ prepare: (p) => p.route(...route) });
    if (typeof startup === "string") assert.equal((await view(page)).status, startup, what);
    else await waitForStatus(page, startup, 0);
    const startupText = (await view(page)).status;
    for (let attempt = 0; attempt < 2; attempt++) {
      const shown = await openFile(page, "letter.pdf", pdfs.letter, "#startupPdf");
      const last = shown.at(-1);
      if (typeof open === "string") assert.equal(last, open, what);
      else {
        assert.match(last, open, what);
        // The same reason as at start-up.
        assert.equal(last.slice("Could not open PDF: ".length), startupText.slice("Stamp image failed: ".length), what);
      }
      assert.equal((await view(page)).pages, "Load failed", what);
    }
  }
});

test("a file without saved stamps opens on page 1 with the first stamp from the fields", async () => {
  const page = await app.page();
  await page.click("#startupDismiss");
  await fill(page, "until", "2026-09-30");
  await fill(page, "approver", "  Eva Lind  ");
  const chooser = page.waitForEvent("filechooser");
  await page.click("#openEmpty");
  const shown = await untilDone(page, async () => (await chooser).setFiles({ name: "form.pdf", mimeType: "application/pdf", buffer: Buffer.from(pdfs.three) }));
  assert.deepEqual(shown, ["Opening form.pdf\u2026", "Loaded form.pdf. Drag stamp to position."]);
  const seen = await view(page);
  assert.deepEqual(seen.stamp, { x: 35, y: 50, w: 460 });
  assert.deepEqual(seen.fields, { until: "2026-09-30", approver: "Eva Lind", authorized: "2026-03-14" });
  assert.deepEqual(seen.selection, ["[Stamp 1 \u2014 2026-09-30]"]);
  assert.deepEqual(seen.documentName, ["form.pdf", "form.pdf"]);
  assert.deepEqual([seen.pages, seen.pageInfo, seen.stampCount], ["1 / 3", "Page 1", "1 stamp \u00b7 click a stamp to edit"]);
  assert.deepEqual(seen.disabled, ["prev"]);
  assert.deepEqual(seen.fileInputs, ["", ""]);
  // Nothing changed since the open: closing asks nothing.
  assert.deepEqual(await clickAndWait(page, "#closeDocument"), ["Document closed. Open a PDF to begin."]);
  assert.deepEqual(page.errors, []);
});

test("the start-up dialog's chooser closes the dialog before the open begins", async () => {
  const page = await app.page();
  const chooser = page.waitForEvent("filechooser");
  await page.click("#startupOpen");
  await page.evaluate(() => {
    const status = document.getElementById("status");
    new MutationObserver(() => {
      if (status.textContent.startsWith("Opening")) window.dialogAtOpening = document.getElementById("openDialog").open;
    }).observe(status, { childList: true });
  });
  await untilDone(page, async () => (await chooser).setFiles({ name: "one.pdf", mimeType: "application/pdf", buffer: Buffer.from(pdfs.letter) }));
  assert.equal(await page.evaluate(() => window.dialogAtOpening), false);
  assert.deepEqual((await view(page)).disabled, ["prev", "next"], "one page: both page buttons off");
});

test("opened files: saved stamps, clamped first stamps, encrypted and repaired files", async () => {
  const cases = [
    {
      what: "saved stamps on pages 3 and 5 open on page 3",
      pdf: "pages3and5",
      status: "Loaded x.pdf. Select a stamp to edit or add another.",
      pages: "3 / 5",
      stamp: { x: 100, y: 120, w: 460 },
      selection: ["[Stamp 1 \u2014 2027-01-31]"],
      fields: { until: "2027-01-31", approver: "Ada Brandt", authorized: "2026-02-01" },
      stampCount: "2 stamps \u00b7 click a stamp to edit",
    },
    {
      what: "records failing their checks count as none",
      pdf: "failedRecord",
      status: "Loaded x.pdf. Drag stamp to position.",
      pages: "1 / 1",
      stamp: { x: 35, y: 50, w: 460 },
      stampCount: "1 stamp \u00b7 click a stamp to edit",
    },
    {
      what: "the first stamp clamped into a small page",
      pdf: "small",
      status: "Loaded x.pdf. Drag stamp to position.",
      pages: "1 / 1",
      stamp: { x: 0, y: 30.57, w: 290 },
    },
    {
      what: "an encrypted file that needs no password",
      pdf: "encrypted",
      status: "Loaded x.pdf. Drag stamp to position.",
      pages: "1 / 1",
    },
    {
      what: "a damaged file that the renderer repairs",
      pdf: "damaged",
      status: "Loaded x.pdf. Drag stamp to position.",
      pages: "1 / 2",
    },
  ];
  for (const { what, pdf, status, pages, stamp, selection, fields, stampCount } of cases) {
    const page = await app.page();
    await openFile(page, "x.pdf", pdfs[pdf], "#startupPdf");
    const seen = await view(page);
    assert.equal(seen.status, status, what);
    assert.equal(seen.pages, pages, what);
    if (stamp) {
      assert.deepEqual(seen.stamp, stamp, what);
    }
    if (selection) assert.deepEqual(seen.selection, selection, what);
    if (fields) assert.deepEqual(seen.fields, fields, what);
    if (stampCount) assert.equal(seen.stampCount, stampCount, what);
    // The first render's clamp counts as saved.
    assert.deepEqual(await clickAndWait(page, "#closeDocument"), ["Document closed. Open a PDF to begin."], what);
    assert.deepEqual(page.errors, [], what);
  }
});

// Marks the page once the renderer's worker has handed over an opened document: from then on
// the open has its stamp list and waits only for the artwork.
function markDocumentReceived() {
  const Base = window.Worker;
  window.Worker = class extends Base {
    constructor(...args) {
      super(...args);
      this.addEventListener("message", (event) => {
        if (event.data?.action === "GetDoc") window.documentReceived = true;
      });
    }
  };
}

// Watches the renderer from the page's side: the module workers started (pdf.js's), its
// document requests to them, and the quick look's decompressions, which wait while
// `window.holdQuickLook` is set until `window.releaseQuickLook()`.
function watchRenderer() {
  const Base = window.Worker;
  window.moduleWorkers = 0;
  window.documentRequests = 0;
  window.Worker = class extends Base {
    constructor(url, options) {
      super(url, options);
      if (options?.type === "module") window.moduleWorkers++;
    }
    postMessage(message, ...rest) {
      if (message?.action === "GetDocRequest") window.documentRequests++;
      return super.postMessage(message, ...rest);
    }
  };
  const { arrayBuffer } = Response.prototype;
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  window.releaseQuickLook = release;
  Response.prototype.arrayBuffer = function () {
    if (!window.holdQuickLook) return arrayBuffer.call(this);
    window.quickLookHeld = true;
    return released.then(() => arrayBuffer.call(this));
  };
}

test("the renderer's worker starts once, before any open, and serves every document", async () => {
  const page = await app.page({ prepare: (p) => p.addInitScript(watchRenderer) });
  await page.waitForFunction(() => window.moduleWorkers === 1);
  const opens = [["letter.pdf", pdfs.letter], ["five.pdf", pdfs.pages3and5], ["letter.pdf", pdfs.letter]];
  for (const [name, bytes] of opens) {
    assert.match((await openFile(page, name, bytes)).at(-1), new RegExp(`^Loaded ${name}\\. `));
  }
  assert.deepEqual(await clickAndWait(page, "#closeDocument"), ["Document closed. Open a PDF to begin."]);
  assert.equal(await page.evaluate(() => window.moduleWorkers), 1);
  assert.deepEqual(page.errors, []);
});

test("the renderer is given a file while the quick look for saved stamps still runs", async () => {
  const page = await app.page({ prepare: (p) => p.addInitScript(watchRenderer) });
  await page.evaluate(() => (window.holdQuickLook = true));
  const from = await statusCount(page);
  // Object streams, no stamp: the quick look decompresses them.
  await chooseFile(page, "letter.pdf", pdfs.letter, "#startupPdf");
  await page.waitForFunction(() => window.quickLookHeld && window.documentRequests === 1);
  await page.evaluate(() => window.releaseQuickLook());
  assert.deepEqual(await waitForStatus(page, /^Loaded /, from), ["Opening letter.pdf\u2026", "Loaded letter.pdf. Drag stamp to position."]);
  assert.equal(await page.evaluate(() => window.documentRequests), 1);
  assert.deepEqual(page.errors, []);
});

test("the artwork decoded after an open has begun: the saved stamp keeps its values", async () => {
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  const page = await app.page({
    waitUntil: "domcontentloaded",
    prepare: async (p) => {
      await p.addInitScript(markDocumentReceived);
      await p.route("**/assets/stamp.png", async (route) => { await released; await route.continue(); });
    },
  });
  const from = await statusCount(page);
  await chooseFile(page, "kim.pdf", pdfs.kimPark, "#startupPdf");
  await page.waitForFunction(() => window.documentReceived === true);
  release();
  await waitForStatus(page, /^Loaded /, from);
  const seen = await view(page);
  assert.equal(seen.status, "Loaded kim.pdf. Select a stamp to edit or add another.");
  assert.deepEqual(seen.fields, { until: "2026-06-30", approver: "Kim Park", authorized: "2026-05-04" });
  assert.deepEqual(seen.selection, ["[Stamp 1 \u2014 2026-06-30]"]);
  assert.deepEqual(seen.stampCanvas, [1997, 788]);
  assert.deepEqual(await clickAndWait(page, "#closeDocument"), ["Document closed. Open a PDF to begin."]);
  assert.deepEqual(page.errors, []);
});

test("a stamp recorded beyond this page's edge: selecting it clamps it, which is a change", async () => {
  const page = await app.page();
  await openFile(page, "larger.pdf", pdfs.largerPage, "#startupPdf");
  const seen = await view(page);
  assert.ok(seen.stamp.x + seen.stamp.w <= 887.4 + 1e-9, "the selected stamp is brought inside");
  assert.deepEqual(seen.placed, [{ x: 1400, y: 1900, w: 460 }], "the other stays where its record says");
  await page.selectOption("#selection", "1");
  await page.click("#closeDocument");
  assert.equal((await question(page)).title, "Close document?");
});

test("failed opens while another document was open leave no document and keep the fields", async () => {
  const cases = [
    { what: "no PDF", bytes: new TextEncoder().encode("plain text, no PDF"), reason: "Invalid PDF structure." },
    { what: "an empty file", bytes: new Uint8Array(), reason: "The PDF file is empty, i.e. its size is zero bytes." },
    { what: "a file that needs a password", pdf: "password", reason: "No password given" },
  ];
  for (const { what, bytes, pdf, reason } of cases) {
    const page = await app.page();
    await openFile(page, "first.pdf", pdfs.pages3and5, "#startupPdf");
    const shown = await openFile(page, "bad.pdf", bytes ?? pdfs[pdf]);
    assert.deepEqual(shown, ["Opening bad.pdf\u2026", `Could not open PDF: ${reason}`], what);
    const seen = await view(page);
    assert.deepEqual(seen.documentName, ["No document open", "No document open"], what);
    assert.deepEqual([seen.sheetHidden, seen.emptyHidden, seen.startupOpen], [true, false, false], what);
    assert.deepEqual([seen.pages, seen.pageInfo, seen.stampCount], ["Load failed", "", ""], what);
    assert.deepEqual(seen.canvas, [0, 0], what);
    assert.deepEqual(seen.placed, [], what);
    // The list still names the previous document's stamps, disabled; the fields keep their values.
    assert.deepEqual(seen.selection, ["[Stamp 1 \u2014 2027-01-31]"], what);
    assert.deepEqual(seen.disabled, DOCUMENT_CONTROLS, what);
    assert.deepEqual(seen.fields, { until: "2027-01-31", approver: "Ada Brandt", authorized: "2026-02-01" }, what);
    assert.deepEqual(seen.fileInputs, ["", ""], what);
  }
});

test("unsaved changes: the question comes after the file is chosen, and Cancel keeps everything", async () => {
  const page = await app.page();
  await openFile(page, "first.pdf", pdfs.three, "#startupPdf");
  // Unchanged: another file replaces it without a question.
  await openFile(page, "second.pdf", pdfs.three);
  await page.click("#add");
  const before = await view(page);

  for (const input of ["#pdf", "#startupPdf"]) {
    const from = await statusCount(page);
    await chooseFile(page, "third.pdf", pdfs.letter, input);
    assert.deepEqual(await question(page), { title: "Open another PDF?", description: UNSAVED, buttons: ["Cancel", "Open PDF"] });
    await answer(page, "Cancel");
    await page.waitForFunction(() => !document.querySelector("dialog.confirm-dialog"));
    assert.equal(await statusCount(page), from, "a declined question reports nothing");
    assert.deepEqual(await view(page), before);
  }

  // The inputs were cleared, so choosing the same file again asks again.
  await chooseFile(page, "third.pdf", pdfs.letter);
  await question(page);
  const shown = await untilDone(page, () => answer(page, "Open PDF"));
  assert.deepEqual(shown, ["Opening third.pdf\u2026", "Loaded third.pdf. Drag stamp to position."]);
  assert.equal((await view(page)).stampCount, "1 stamp \u00b7 click a stamp to edit");
});

test("the close: its question, and afterwards the start date even past midnight", async () => {
  const page = await app.page({ clock: new Date(2026, 4, 31, 23, 58) });
  await openFile(page, "doc.pdf", pdfs.three, "#startupPdf");
  await fill(page, "until", "2026-12-31");
  await fill(page, "approver", "Eva Lind");
  await fill(page, "authorized", "2026-06-02");
  await page.clock.setFixedTime(new Date(2026, 5, 1, 0, 3));

  await page.click("#closeDocument");
  assert.deepEqual(await question(page), { title: "Close document?", description: UNSAVED, buttons: ["Cancel", "Close document"] });
  await answer(page, "Cancel");
  await page.waitForFunction(() => !document.querySelector("dialog.confirm-dialog"));
  assert.equal((await view(page)).documentName[0], "doc.pdf");

  await page.click("#closeDocument");
  await question(page);
  assert.deepEqual(await untilDone(page, () => answer(page, "Close document")), ["Document closed. Open a PDF to begin."]);
  const seen = await view(page);
  assert.deepEqual(seen.fields, { until: "", approver: "", authorized: "2026-05-31" });
  assert.deepEqual(seen.selection, ["[No stamp selected]"]);
  assert.deepEqual([seen.pages, seen.pageInfo, seen.stampCount], ["No PDF", "", ""]);
  assert.deepEqual([seen.canvas, seen.stampCanvas, seen.placed], [[0, 0], [0, 0], []]);
  assert.deepEqual(seen.disabled, DOCUMENT_CONTROLS);
  assert.equal(seen.startupOpen, true);
  assert.deepEqual(page.errors, []);
});

test("stamp counts over all pages, and a stamp moved away and back is no change", async () => {
  const page = await app.page();
  await openFile(page, "saved.pdf", pdfs.pages3and5, "#startupPdf");
  const count = async () => (await view(page)).stampCount;
  assert.equal(await count(), "2 stamps \u00b7 click a stamp to edit", "one of them on the shown page");
  await page.click("#remove");
  await page.click("#add");
  assert.equal(await count(), "2 stamps \u00b7 click a stamp to edit");
  await page.click("#remove");
  assert.equal(await count(), "1 stamp \u00b7 click a stamp to edit");
  await page.click("#next");
  await page.waitForFunction(() => document.getElementById("pages").textContent === "4 / 5");
  await page.click("#next");
  await page.waitForFunction(() => document.getElementById("pages").textContent === "5 / 5");
  await page.click("#remove");
  assert.equal(await count(), "0 stamps \u00b7 click a stamp to edit");
  assert.deepEqual((await view(page)).disabled, ["next", "width", "remove", "selection"]);

  await page.click("#closeDocument");
  await question(page);
  await untilDone(page, () => answer(page, "Close document"));

  await openFile(page, "plain.pdf", pdfs.three);
  await page.focus("#stamp");
  for (const key of ["ArrowRight", "Shift+ArrowDown", "ArrowLeft", "Shift+ArrowUp"]) await page.keyboard.press(key);
  assert.deepEqual((await view(page)).stamp, { x: 35, y: 50, w: 460 });
  assert.deepEqual(await clickAndWait(page, "#closeDocument"), ["Document closed. Open a PDF to begin."]);
});

test("a page newly shown starts at its top left, however far the last one was scrolled", async () => {
  const page = await app.page();
  await openFile(page, "first.pdf", pdfs.three, "#startupPdf");
  // Wider and taller than the preview area, so that it scrolls both ways.
  await page.selectOption("#zoom", "150");
  const scroll = () => page.evaluate(() => {
    const area = document.getElementById("viewport");
    return { top: area.scrollTop, left: area.scrollLeft };
  });
  // A page change that succeeds sets no status: it is over once the page is shown, not busy.
  const pageChange = async (button, pages) => {
    await page.click(button);
    await page.waitForFunction((text) => document.getElementById("pages").textContent === text &&
      !document.getElementById("zoom").disabled, pages);
  };
  const cases = [
    { what: "the next page", action: () => pageChange("#next", "2 / 3"), pages: "2 / 3" },
    { what: "the previous page", action: () => pageChange("#prev", "1 / 3"), pages: "1 / 3" },
    { what: "another file", action: () => openFile(page, "second.pdf", pdfs.three), pages: "1 / 3" },
  ];
  for (const { what, action, pages } of cases) {
    await page.hover("#viewport");
    await page.mouse.wheel(400, 600);
    await page.waitForFunction(() => {
      const area = document.getElementById("viewport");
      return area.scrollTop > 0 && area.scrollLeft > 0;
    });
    await action();
    assert.equal((await view(page)).pages, pages, what);
    assert.deepEqual(await scroll(), { top: 0, left: 0 }, what);
  }
  assert.deepEqual(page.errors, []);
});
