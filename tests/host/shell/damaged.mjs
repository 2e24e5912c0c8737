// Damaged inputs opened one after another in one running program through the open dialog:
// each ends with its status line, nothing is written, and a good file then opens and saves; with
// nothing left unsaved, closing the window asks nothing.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { promisify } from "node:util";

import { qpdfCheck } from "../../support/pdf-tools.mjs";
import { damagedCorpus, roadPdf } from "./documents.mjs";
import { startEditor } from "./editor-screen.mjs";
import { privateDisplay } from "./host-process.mjs";

const CLOSE_WINDOW = process.env.MARQUILL_CLOSE_WINDOW;
const execFileAsync = promisify(execFile);
const xserver = privateDisplay();

// Every file below `dir` with its size and modification time.
function listing(dir) {
  return readdirSync(dir, { recursive: true }).sort().map((name) => {
    const stat = statSync(join(dir, name));
    return `${name} ${stat.size} ${stat.mtimeMs}`;
  });
}

test("damaged inputs each end with their status line; the program then opens and saves a good file", async () => {
  const dir = mkdtempSync(join(tmpdir(), "marquill-damaged-"));
  const inputs = join(dir, "inputs");
  mkdirSync(inputs);
  const corpus = await damagedCorpus();
  for (const { name, bytes } of corpus) writeFileSync(join(inputs, name), bytes);
  const good = join(inputs, "good.pdf");
  writeFileSync(good, await roadPdf());
  const before = listing(dir);

  const editor = await startEditor(xserver.display, "damaged");
  try {
    await editor.until("the start-up dialog", `document.getElementById("openDialog").open`);
    let control = "startupOpen";
    for (const { name, opens } of corpus) {
      const from = await editor.statusCount();
      await editor.openFile(control, join(inputs, name));
      control = "openPdf";
      const ended = await editor.statusSince(from, (text) => !text.startsWith("Opening "));
      await editor.shot(name.replace(/\.pdf$/, ""));
      if (opens) {
        assert.equal(ended, `Loaded ${name}. Drag stamp to position.`, name);
        assert.equal(await editor.text("stampCount"), "1 stamp \u00b7 click a stamp to edit", name);
      } else {
        assert.match(ended, /^Could not open PDF: \S/, name);
        assert.equal(await editor.text("pages"), "Load failed", name);
        assert.equal(await editor.text("documentName"), "No document open", name);
      }
    }
    assert.deepEqual(listing(dir), before, "nothing was written");

    const from = await editor.statusCount();
    await editor.openFile("openPdf", good);
    await editor.statusSince(from, "Loaded good.pdf. Drag stamp to position.");
    await editor.typeDate("until", "2027-06-30");
    await editor.typeApprover("Dana Whitfield");
    const out = join(dir, "good-stamped.pdf");
    await editor.save(out);
    await editor.statusSince(from, "Save requested. Reopen this PDF here to edit its stamps later.");
    const check = qpdfCheck(new Uint8Array(readFileSync(out)));
    assert.ok(check.ok, check.output);

    // Everything saved: the window manager's close ends the program at once, asking nothing.
    await execFileAsync(CLOSE_WINDOW, [editor.window], { env: { ...process.env, DISPLAY: xserver.display } });
    assert.deepEqual(await editor.host.exited, { code: 0, signal: null });
    assert.deepEqual(editor.host.lines.filter((l) => l.startsWith("question")), []);
  } finally {
    await editor.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});
