// The control states, derived in one place from whether a document is open, the busy flag, the
// selection and the shown page against the page count.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { workspacePdf } from "../support/test-pdfs.mjs";
import { record, workspaceSession } from "../support/workspace-page.mjs";

let workspace;
before(async () => {
  workspace = await workspaceSession({
    three: await workspacePdf([{}, {}, {}]),
    one: await workspacePdf([{}]),
  });
});
after(() => workspace.close());

const DISABLED = ["zoom", "save", "closeDocument", "prev", "next", "pdf", "width", "add", "remove", "selection", "until", "authorized", "approver"];
const HIDDEN = ["sheet", "emptyState", "stamp"];

function controls(page) {
  return page.evaluate(([disabled, hidden]) => {
    const byId = (id) => document.getElementById(id);
    const name = byId("documentName");
    return {
      disabled: disabled.filter((id) => byId(id).disabled),
      hidden: hidden.filter((id) => byId(id).hidden),
      documentName: [name.textContent, name.title],
      stampCount: byId("stampCount").textContent,
    };
  }, [DISABLED, HIDDEN]);
}

const refresh = (page, changes) => page.evaluate((c) => {
  Object.assign(workspace.documentState, c);
  workspace.updateControls();
}, changes);

const count = (n) => `${n} ${n === 1 ? "stamp" : "stamps"} \u00b7 click a stamp to edit`;

test("with no document open only the file input and the value fields are enabled", async () => {
  const page = await workspace.page();
  assert.deepEqual(await controls(page), {
    disabled: ["zoom", "save", "closeDocument", "prev", "next", "width", "add", "remove", "selection"],
    hidden: ["sheet", "stamp"],
    documentName: ["No document open", "No document open"],
    stampCount: "",
  });
  // Typing into the fields with no document open is allowed.
  await page.fill("#approver", "Early Name");
  // Busy with no document open (an open under way): the file input and the fields too.
  await refresh(page, { busy: true });
  assert.deepEqual((await controls(page)).disabled, DISABLED);
});

test("with a document open the controls follow the page, the selection and the busy flag", async () => {
  const stamps = [record(1, 10, 10, 300), record(3, 10, 10, 300)];
  const page = await workspace.page({ fixture: "three", stamps });
  const states = [
    [{}, { disabled: ["prev"], hidden: ["emptyState"], stampCount: count(2) }],
    [{ page: 2, selectedIndex: -1 }, { disabled: ["width", "remove", "selection"], hidden: ["emptyState", "stamp"], stampCount: count(2) }],
    [{ page: 3, selectedIndex: 1 }, { disabled: ["next"], hidden: ["emptyState"], stampCount: count(2) }],
    [{ busy: true }, { disabled: DISABLED, hidden: ["emptyState", "stamp"], stampCount: count(2) }],
    [{ busy: false, page: 3, selectedIndex: 0, stamps: [record(3, 1, 1, 300)] }, { disabled: ["next"], hidden: ["emptyState"], stampCount: count(1) }],
    [{ selectedIndex: -1, stamps: [] }, { disabled: ["next", "width", "remove", "selection"], hidden: ["emptyState", "stamp"], stampCount: count(0) }],
  ];
  for (const [changes, expected] of states) {
    await refresh(page, changes);
    assert.deepEqual(await controls(page), { ...expected, documentName: ["three.pdf", "three.pdf"] }, JSON.stringify(changes));
  }
});

test("a one-page document has both page buttons disabled", async () => {
  const page = await workspace.page({ fixture: "one" });
  assert.deepEqual((await controls(page)).disabled, ["prev", "next"]);
  assert.equal((await controls(page)).stampCount, count(1));
  await page.evaluate(async () => {
    await workspace.changePage(1);
    await workspace.changePage(-1);
  });
  assert.equal(await page.textContent("#pages"), "1 / 1");
});
