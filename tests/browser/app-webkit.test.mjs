// The whole job in the real host (WebKitGTK under Xvfb, the test build): a PDF chosen through the
// web view's file chooser, a stamp filled in, the save through the host's own save-location and
// file-write services, and the written file opened again with its stamp.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { hostSkip, startHostWindow } from "../support/host-window.mjs";
import { qpdfCheck } from "../support/pdf-tools.mjs";
import { workspacePdf } from "../support/test-pdfs.mjs";
import { readSavedStamps } from "../../editor/saved-stamps.js";

const skip = hostSkip;

let hostWindow;
let host;
before(async () => {
  if (skip) return;
  hostWindow = await startHostWindow();
  host = hostWindow.host;
});
after(() => hostWindow?.stop());

// Waits in the page until the status line reads a text starting with `lead`, and answers it.
const statusStarting = (lead) => host.evaluate(`
  const status = document.getElementById("status");
  await new Promise((resolve) => {
    const check = () => (status.textContent.startsWith(${JSON.stringify(lead)}) ? resolve() : requestAnimationFrame(check));
    check();
  });
  return status.textContent;
`);

async function openThroughChooser(path, button) {
  const from = host.lines.length;
  await host.evaluate(`document.getElementById(${JSON.stringify(button)}).click();`);
  await host.waitFor(/^file-chooser /, from);
  host.send(`choose ${path}`);
  return statusStarting("Loaded ");
}

test("a save in the host's window writes the stamped file, and it opens again with its stamp", { skip }, async () => {
  const dir = mkdtempSync(join(tmpdir(), "marquill-save-"));
  const original = join(dir, "consent form.pdf");
  const target = join(dir, "consent form stamped.pdf");
  writeFileSync(original, await workspacePdf([{}, {}]));

  assert.equal(await openThroughChooser(original, "startupOpen"), "Loaded consent form.pdf. Drag stamp to position.");
  const from = host.lines.length;
  await host.evaluate(`
    for (const [id, value] of Object.entries({ until: "2026-09-30", approver: "Eva Lind", authorized: "2026-03-14" })) {
      const field = document.getElementById(id);
      field.value = value;
      field.dispatchEvent(new Event("input", { bubbles: true }));
    }
    document.getElementById("save").click();
  `);
  const shown = JSON.parse((await host.waitFor(/^save-dialog \{/, from)).slice("save-dialog ".length));
  assert.deepEqual([shown.title, shown.name], ["Save stamped PDF", "consent form.pdf"]);
  host.send(`choose-save ${target}`);
  assert.equal(await statusStarting("Save "), "Save requested. Reopen this PDF here to edit its stamps later.");

  const written = new Uint8Array(readFileSync(target));
  assert.equal(qpdfCheck(written).ok, true);
  const { records } = await readSavedStamps(written);
  assert.deepEqual(records, [{ version: 1, page: 1, x: 35, y: 50, w: 460, values: { until: "2026-09-30", approver: "Eva Lind", authorized: "2026-03-14" } }]);

  assert.equal(await openThroughChooser(target, "pdf"), "Loaded consent form stamped.pdf. Select a stamp to edit or add another.");
  assert.deepEqual(await host.evaluate(`return [document.getElementById("stampCount").textContent, document.getElementById("approver").value];`),
    ["1 stamp \u00b7 click a stamp to edit", "Eva Lind"]);
});
