// The save on the shipped page against a scripted host: what goes to the host, the outcomes on
// the status line, the saved snapshot behind the unsaved-changes question, and the written bytes.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import {
  answer, appSession, chooseFile, clickAndWait, fill, hostRequests, openFile, question, setHostAnswer, untilDone, view,
} from "../support/app-page.mjs";
import { record as savedRecord, taggedPdf } from "../support/pdf-fixtures.mjs";
import { encryptPdf, objectValue, pageContents, pdfObjects, qpdfCheck } from "../support/pdf-tools.mjs";
import { workspacePdf } from "../support/test-pdfs.mjs";
import { readSavedStamps } from "../../editor/saved-stamps.js";

const SAVED = "Save requested. Reopen this PDF here to edit its stamps later.";
const CANCELED = "Save canceled. You can adjust the stamp and try again.";
const DIALOG = "plugin:dialog|save";
const WRITE = "plugin:fs|write_file";
const VALUES = { until: "2026-09-30", approver: "Eva Lind", authorized: "2026-03-14" };

let app;
const pdfs = {};
before(async () => {
  app = await appSession();
  pdfs.two = await workspacePdf([{}, {}]);
  pdfs.saved = await taggedPdf([
    [{ stamp: savedRecord(1, { x: 300, y: 400 }) }],
    ["page", { stamp: savedRecord(2, { x: 120, y: 90, w: 300 }) }],
  ]);
  pdfs.encrypted = encryptPdf(pdfs.two);
});
after(() => app.close());

// A fresh page with `pdf` open and its first stamp filled in.
async function openFilled(name, bytes, options) {
  const page = await app.page(options);
  await openFile(page, name, bytes, "#startupPdf");
  for (const [id, value] of Object.entries(VALUES)) await fill(page, id, value);
  return page;
}

// Whether closing now asks first; the question is declined, so the document stays.
async function closeAsks(page) {
  const asked = page.locator("dialog.confirm-dialog[open]").waitFor().then(() => true);
  const closed = page.waitForFunction(() => document.getElementById("status").textContent.startsWith("Document closed")).then(() => false);
  await page.click("#closeDocument");
  const result = await Promise.race([asked, closed]);
  if (result) await answer(page, "Cancel");
  return result;
}

// The tagged stamp streams that the written file's pages draw, and the records it reads back.
async function writtenStamps(bytes) {
  assert.equal(qpdfCheck(bytes).ok, true, qpdfCheck(bytes).output);
  const objects = pdfObjects(bytes);
  const tagged = pageContents(bytes)
    .flatMap((page) => page.contents)
    .filter((ref) => "/QARNStampV1" in objectValue(objects[ref]));
  const { records } = await readSavedStamps(bytes);
  return { tagged: tagged.length, records };
}

test("a save asks for a location with the file's name, then has the host write the bytes there", async () => {
  const page = await openFilled("consent form.pdf", pdfs.two);
  await setHostAnswer(page, DIALOG, { value: "/home/eva/Stamped files/consent ü #1 (100%).pdf" });
  const shown = await clickAndWait(page, "#save");
  assert.deepEqual(shown, ["Creating stamped PDF\u2026", SAVED]);

  const [location, write, ...more] = await hostRequests(page);
  assert.deepEqual(more, []);
  assert.deepEqual(location, {
    command: DIALOG,
    args: { options: { title: "Save stamped PDF", defaultPath: "consent form.pdf", filters: [{ name: "PDF document", extensions: ["pdf"] }] } },
    headers: undefined,
  });
  assert.equal(write.command, WRITE);
  assert.deepEqual(write.headers, {
    path: "%2Fhome%2Feva%2FStamped%20files%2Fconsent%20%C3%BC%20%231%20(100%25).pdf",
    options: "undefined",
  });
  const { tagged, records } = await writtenStamps(write.body);
  assert.equal(tagged, 1);
  assert.deepEqual(records, [{ version: 1, page: 1, x: 35, y: 50, w: 460, values: VALUES }]);

  // Written: nothing is unsaved until the next change.
  assert.equal(await closeAsks(page), false);
  assert.deepEqual(page.errors, []);
});

test("outcomes that write nothing keep the document open and its changes unsaved", async () => {
  const cases = [
    { what: "the panel dismissed", dialog: { value: null }, status: CANCELED, requests: 1 },
    { what: "a dismissal reported as a failure", dialog: { failure: "Dialog was CANCELLED by the user" }, status: CANCELED, requests: 1 },
    { what: "a refused location", dialog: { failure: "forbidden path: /etc/x.pdf" }, status: "Stamping failed: forbidden path: /etc/x.pdf", requests: 1 },
    {
      what: "a folder that cannot be written",
      write: { failure: "failed to open file at path: /srv/readonly/x.pdf with error: Permission denied (os error 13)" },
      status: "Stamping failed: failed to open file at path: /srv/readonly/x.pdf with error: Permission denied (os error 13)",
      requests: 2,
    },
    { what: "a write failure as an error object", write: { failure: new Error("disk full") }, status: "Stamping failed: disk full", requests: 2 },
    { what: "no host in the window", withHost: false, status: "Stamping failed: The host's save service is not available in this window.", requests: 0 },
  ];
  for (const { what, dialog, write, withHost, status, requests } of cases) {
    const page = await openFilled("form.pdf", pdfs.two, { withHost });
    if (dialog) await setHostAnswer(page, DIALOG, dialog);
    if (write) await setHostAnswer(page, WRITE, write);
    assert.deepEqual(await clickAndWait(page, "#save"), ["Creating stamped PDF\u2026", status], what);
    assert.equal((await hostRequests(page)).length, requests, what);
    const seen = await view(page);
    assert.deepEqual(seen.disabled, ["prev"], `${what}: busy is over`);
    assert.equal(seen.documentName[0], "form.pdf", what);
    assert.equal(await closeAsks(page), true, `${what}: still unsaved`);
  }
});

test("an encrypted file previews, and its save fails with the writer's reason", async () => {
  const page = await openFilled("locked.pdf", pdfs.encrypted);
  const [, outcome] = await clickAndWait(page, "#save");
  assert.match(outcome, /^Stamping failed: .*encrypted/);
  assert.deepEqual(await hostRequests(page), []);
  assert.equal(await closeAsks(page), true);
});

test("the completeness check covers every page and leaves the busy flag alone", async () => {
  const page = await openFilled("form.pdf", pdfs.two);
  await fill(page, "until", "");
  await page.click("#next");
  await page.waitForFunction(() => document.getElementById("pages").textContent === "2 / 2");
  await fill(page, "until", "2026-10-31");
  await page.click("#add");
  assert.deepEqual(await clickAndWait(page, "#save"), ["Complete both dates and the authorized staff name for every stamp."]);
  assert.deepEqual(await hostRequests(page), []);
  assert.deepEqual((await view(page)).disabled, ["next"]);
});

test("a document with every stamp removed saves a file without stamps", async () => {
  const page = await app.page();
  await openFile(page, "saved.pdf", pdfs.saved, "#startupPdf");
  await page.click("#remove");
  await page.click("#next");
  await page.waitForFunction(() => document.getElementById("pages").textContent === "2 / 2");
  await page.click("#remove");
  assert.equal((await view(page)).stampCount, "0 stamps \u00b7 click a stamp to edit");
  assert.deepEqual(await clickAndWait(page, "#save"), ["Creating stamped PDF\u2026", SAVED]);
  const [, write] = await hostRequests(page);
  assert.deepEqual(await writtenStamps(write.body), { tagged: 0, records: [] });
});

test("two saves in a row each draw every stamp once, and the written file reopens with them", async () => {
  const page = await app.page();
  await openFile(page, "saved.pdf", pdfs.saved, "#startupPdf");
  await page.click("#add");
  await fill(page, "approver", "Noor Haddad");
  const expected = [
    savedRecord(1, { x: 300, y: 400 }),
    { ...savedRecord(1, { x: 324, y: 424 }), values: { ...savedRecord(1).values, approver: "Noor Haddad" } },
    savedRecord(2, { x: 120, y: 90, w: 300 }),
  ];
  for (let save = 0; save < 2; save++) {
    assert.deepEqual(await clickAndWait(page, "#save"), ["Creating stamped PDF\u2026", SAVED]);
  }
  const writes = (await hostRequests(page)).filter((r) => r.command === WRITE);
  assert.equal(writes.length, 2);
  for (const { body } of writes) {
    const { tagged, records } = await writtenStamps(body);
    assert.equal(tagged, 3);
    assert.deepEqual(records.map((r) => r.page), [1, 1, 2]);
    assert.deepEqual(new Set(records.map((r) => JSON.stringify(r))), new Set(expected.map((r) => JSON.stringify(r))));
  }

  await openFile(page, "saved.pdf", writes[1].body);
  const seen = await view(page);
  assert.equal(seen.status, "Loaded saved.pdf. Select a stamp to edit or add another.");
  assert.equal(seen.stampCount, "3 stamps \u00b7 click a stamp to edit");
});

test("while a save waits for the host, every control is off and clicks do nothing", async () => {
  const page = await openFilled("form.pdf", pdfs.two);
  await page.click("#add");
  await page.selectOption("#selection", "0");
  await setHostAnswer(page, DIALOG, { hold: true });
  await page.click("#save");
  await page.waitForFunction(() => scriptedHost.held() === 1);
  const during = await view(page);
  assert.equal(during.status, "Creating stamped PDF\u2026");
  assert.deepEqual(during.disabled, ["zoom", "save", "closeDocument", "prev", "next", "pdf", "width", "add", "remove", "selection", "until", "authorized", "approver"]);
  assert.equal(during.stampHidden, true);

  // The controls that stay clickable: a placed stamp, a file chosen in the start-up input.
  await page.click(".placed-stamp");
  await chooseFile(page, "other.pdf", pdfs.two, "#startupPdf");
  await page.evaluate(() => document.getElementById("save").dispatchEvent(new MouseEvent("click")));
  const after = await view(page);
  assert.deepEqual({ ...after, fileInputs: [] }, { ...during, fileInputs: [] });
  assert.equal((await hostRequests(page)).length, 1);

  const shown = await untilDone(page, () => page.evaluate(() => scriptedHost.release("/home/eva/form-stamped.pdf")));
  assert.deepEqual(shown, [SAVED]);
  assert.equal((await view(page)).selection[0], "[Stamp 1 \u2014 2026-09-30]", "the selection stayed");
});

test("a drag under way when a save begins ends there: the written file and the screen agree", async () => {
  const page = await openFilled("form.pdf", pdfs.two);
  const box = await page.locator("#stamp").boundingBox();
  const start = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(start.x + 30, start.y + 20);
  const before = (await view(page)).stamp;
  await setHostAnswer(page, DIALOG, { hold: true });
  await page.focus("#save");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => scriptedHost.held() === 1);
  // Still pressed and moving while the save runs, and released only after it.
  await page.mouse.move(start.x + 90, start.y + 60);
  await untilDone(page, () => page.evaluate(() => scriptedHost.release("/home/eva/form-stamped.pdf")));
  await page.mouse.move(start.x + 120, start.y + 80);
  await page.mouse.up();

  const seen = (await view(page)).stamp;
  assert.deepEqual(seen, before, "the stamp stays where the save found it");
  const [, write] = await hostRequests(page);
  const { records } = await writtenStamps(write.body);
  const round = (n) => Math.round(n * 100) / 100;
  assert.deepEqual(records.map(({ x, y, w }) => ({ x: round(x), y: round(y), w: round(w) })), [seen]);
  assert.equal(await closeAsks(page), false, "what is on screen is what was written");
});

test("after a written save, a change is unsaved again; an open then asks", async () => {
  const page = await openFilled("form.pdf", pdfs.two);
  await clickAndWait(page, "#save");
  await page.focus("#stamp");
  await page.keyboard.press("ArrowDown");
  await chooseFile(page, "other.pdf", pdfs.two);
  assert.equal((await question(page)).title, "Open another PDF?");
  await untilDone(page, () => answer(page, "Open PDF"));
  assert.equal((await view(page)).documentName[0], "other.pdf");
});
