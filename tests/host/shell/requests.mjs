// The real page's request script on the real request channel: the save location and the file
// write that the editor makes, and the requests that the host refuses or leaves unanswered.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { closeSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, readSync, statSync, watch, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { privateDisplay } from "./host-process.mjs";

const xvfb = privateDisplay();
const withHost = (run, env) => xvfb.withHost(run, env);

// What the editor asks for when it saves.
const SAVE_OPTIONS = {
  options: { title: "Save stamped PDF", defaultPath: "contract.pdf", filters: [{ name: "PDF document", extensions: ["pdf"] }] },
};

// Every byte value, in a run long enough to take several reads of the body.
const SIZE = 3 * 1024 * 1024 + 17;
const FILL = "(i * 7 + (i >> 9)) & 255";
const expectedBytes = () => Buffer.from(Uint8Array.from({ length: SIZE }, (_, i) => (i * 7 + (i >> 9)) & 255));

// Resolves to ["ok", value] or ["rejected", typeof failure, failure].
const settle = (call) => `
  try { return ["ok", await ${call}]; } catch (e) { return ["rejected", typeof e, e]; }
`;

// A home folder of the test's own whose desktop names a documents folder.
function userHome() {
  const home = mkdtempSync(join(tmpdir(), "marquill-home-"));
  mkdirSync(join(home, "Papers"));
  mkdirSync(join(home, ".config"));
  writeFileSync(join(home, ".config", "user-dirs.dirs"), 'XDG_DOCUMENTS_DIR="$HOME/Papers"\n');
  return { HOME: home, XDG_CONFIG_HOME: join(home, ".config"), documents: join(home, "Papers") };
}

async function chooseSaveLocation(host, answer) {
  const from = host.lines.length;
  const chosen = host.evaluate(settle(`window.marquillHost.invoke("plugin:dialog|save", ${JSON.stringify(SAVE_OPTIONS)})`));
  const shown = JSON.parse((await host.waitFor((l) => l.startsWith("save-dialog "), from)).slice("save-dialog ".length));
  host.send(answer);
  return { shown, chosen: await chosen };
}

test("a chosen file is written through the channel byte for byte; cancelling answers null", async () => {
  const dir = mkdtempSync(join(tmpdir(), "marquill-requests-"));
  const target = join(dir, "Vertrag geprüft.pdf");
  const { documents, ...env } = userHome();
  await withHost(async (host) => {
    const cancelled = await chooseSaveLocation(host, "cancel-save");
    assert.deepEqual(cancelled.shown, {
      title: "Save stamped PDF",
      patterns: "*.[pP][dD][fF]",
      folder: documents,
      name: "contract.pdf",
      createDirectories: null,
    });
    assert.deepEqual(cancelled.chosen, ["ok", null]);

    const saved = await chooseSaveLocation(host, `choose-save ${target}`);
    assert.deepEqual(saved.chosen, ["ok", target]);
    const write = await host.evaluate(`
      const bytes = new Uint8Array(${SIZE});
      for (let i = 0; i < bytes.length; i++) bytes[i] = ${FILL};
      const path = encodeURIComponent(${JSON.stringify(target)});
      ${settle(`window.marquillHost.invoke("plugin:fs|write_file", bytes, { path, options: "undefined" })`)}
    `);
    assert.deepEqual(write, ["ok", null]);
    assert.ok(readFileSync(target).equals(expectedBytes()), "the file holds exactly the bytes sent");
  }, env);
});

test("a save panel asked for a bare name opens where the last open or save panel chose a file", async () => {
  const { documents, ...env } = userHome();
  const scans = mkdtempSync(join(tmpdir(), "marquill-scans-"));
  const opened = join(scans, "scan.pdf");
  writeFileSync(opened, "not a PDF");
  const out = mkdtempSync(join(tmpdir(), "marquill-out-"));
  await withHost(async (host) => {
    const folderShown = async (answer) => (await chooseSaveLocation(host, answer)).shown.folder;
    assert.equal(await folderShown("cancel-save"), documents, "before any choice: the documents folder");

    // The editor's own open: its file input and the web view's chooser.
    const from = host.lines.length;
    await host.evaluate('document.getElementById("startupPdf").click();');
    await host.waitFor("file-chooser multiple=0", from);
    host.send(`choose ${opened}`);
    assert.equal(await folderShown(`choose-save ${join(out, "stamped.pdf")}`), scans);
    assert.equal(await folderShown("cancel-save"), out);
  }, env);
});

test("the window closed during a large write: the process ends once the file is whole, and leaves nothing else", async () => {
  const dir = mkdtempSync(join(tmpdir(), "marquill-requests-"));
  const target = join(dir, "large.pdf");
  // Large enough that the write is still under way when the window has gone.
  const BLOCK = 1 << 20;
  const BLOCKS = 256;
  await withHost(async (host) => {
    const saved = await chooseSaveLocation(host, `choose-save ${target}`);
    assert.deepEqual(saved.chosen, ["ok", target]);
    const started = new Promise((resolve) => {
      const watcher = watch(dir, (_, name) => {
        if (name === "large.pdf") return;
        watcher.close();
        resolve(name);
      });
    });
    // Its answer never comes: the window is gone by then.
    host.evaluate(`
      const block = new Uint8Array(${BLOCK});
      for (let i = 0; i < block.length; i++) block[i] = ${FILL};
      const bytes = new Uint8Array(${BLOCK * BLOCKS});
      for (let at = 0; at < bytes.length; at += block.length) bytes.set(block, at);
      await window.marquillHost.invoke("plugin:fs|write_file", bytes, { path: encodeURIComponent(${JSON.stringify(target)}) });
    `).catch(() => {});
    await started;
    host.send("close");
    assert.deepEqual(await host.exited, { code: 0, signal: null });
  });
  assert.deepEqual(readdirSync(dir), ["large.pdf"]);
  assert.equal(statSync(target).size, BLOCK * BLOCKS);
  const block = Buffer.from(Uint8Array.from({ length: BLOCK }, (_, i) => (i * 7 + (i >> 9)) & 255));
  const chunk = Buffer.alloc(BLOCK);
  const fd = openSync(target, "r");
  try {
    for (let n = 0; n < BLOCKS; n++) {
      readSync(fd, chunk, 0, BLOCK, n * BLOCK);
      assert.ok(chunk.equals(block), `block ${n} as sent`);
    }
  } finally {
    closeSync(fd);
  }
});

// Sets a limit of the running host process alone, as a user's `prlimit --pid` does; its web
// processes keep theirs, so the page still hands over a body larger than the limit.
function limitHost(host, limit) {
  const r = spawnSync("prlimit", ["--pid", String(host.pid), limit], { encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
}

test("a write past the file-size limit fails with the write's text; the file stays as it was and the host lives", async () => {
  const dir = mkdtempSync(join(tmpdir(), "marquill-requests-"));
  const target = join(dir, "contract.pdf");
  writeFileSync(target, "the document as opened");
  const limit = 1024 * 1024;
  await withHost(async (host) => {
    assert.deepEqual((await chooseSaveLocation(host, `choose-save ${target}`)).chosen, ["ok", target]);
    limitHost(host, `--fsize=${limit}:${limit}`);
    const write = await host.evaluate(`
      const bytes = new Uint8Array(${2 * limit});
      ${settle(`window.marquillHost.invoke("plugin:fs|write_file", bytes, { path: encodeURIComponent(${JSON.stringify(target)}) })`)}
    `);
    assert.deepEqual(write, [
      "rejected",
      "string",
      `failed to write bytes to file at path: ${target} with error: File too large (os error 27)`,
    ]);
    assert.equal(readFileSync(target, "utf8"), "the document as opened");
    assert.deepEqual(readdirSync(dir), ["contract.pdf"], "the new file beside it is gone");
    assert.deepEqual(await host.evaluate(settle('window.marquillHost.invoke("plugin:app|version")')), ["ok", "0.3.1"]);
  });
});

test("file handles that the page never releases leave the save its descriptors", async () => {
  const target = join(mkdtempSync(join(tmpdir(), "marquill-requests-")), "contract.pdf");
  await withHost(async (host) => {
    assert.deepEqual((await chooseSaveLocation(host, `choose-save ${target}`)).chosen, ["ok", target]);
    // The usual limit of a desktop session.
    limitHost(host, "--nofile=1024:1024");
    const headers = `{ path: encodeURIComponent(${JSON.stringify(target)}) }`;
    const opened = await host.evaluate(`
      const answers = {};
      for (let i = 0; i < 1100; i++) {
        const [how, value, failure] = await (async () => { ${settle(`window.marquillHost.invoke("plugin:fs|open", {}, ${headers})`)} })();
        if (how === "ok") window.lastHandle = value;
        const key = how === "ok" ? "ok" : failure;
        answers[key] = (answers[key] ?? 0) + 1;
      }
      return answers;
    `);
    assert.deepEqual(opened, {
      ok: 64,
      "too many open file handles: at most 64 at once; close one with plugin:resources|close first": 1036,
    });
    const save = `window.marquillHost.invoke("plugin:fs|write_file", new Uint8Array([37, 80, 68, 70]), ${headers})`;
    assert.deepEqual(await host.evaluate(settle(save)), ["ok", null]);
    assert.equal(readFileSync(target, "latin1"), "%PDF");
    const reopened = await host.evaluate(`
      await window.marquillHost.invoke("plugin:resources|close", { rid: window.lastHandle });
      ${settle(`window.marquillHost.invoke("plugin:fs|open", {}, ${headers})`)}
    `);
    assert.equal(reopened[0], "ok", "a released handle makes room for one more");
  });
});

test("requests outside the grants, off the allow list or without a key are refused with a plain text", async () => {
  const elsewhere = join(mkdtempSync(join(tmpdir(), "marquill-requests-")), "other.pdf");
  const cases = [
    ['invoke("plugin:dialog|open", { options: {} })', "Command plugin:dialog|open not allowed by ACL"],
    ['invoke("plugin:dialog|message", { message: "Saved", kind: "info" })', "Command plugin:dialog|message not allowed by ACL"],
    [
      `invoke("plugin:fs|write_file", [1, 2, 3], { path: encodeURIComponent(${JSON.stringify(elsewhere)}) })`,
      `forbidden path: ${elsewhere}`,
    ],
  ];
  await withHost(async (host) => {
    for (const [call, text] of cases) {
      assert.deepEqual(await host.evaluate(settle(`window.marquillHost.${call}`)), ["rejected", "string", text], call);
    }
    const keyless = await host.evaluate(`
      const answer = await fetch("marquill-ipc://localhost/plugin%3Aapp%7Cversion", { method: "POST", body: "{}" });
      return [answer.headers.get("Marquill-Outcome"), await answer.json()];
    `);
    assert.deepEqual(keyless, ["error", "missing Marquill-Key header"]);
  });
});

test("requests with a wrong key get no answer and leave nothing behind, while the page goes on working", async () => {
  await withHost(async (host) => {
    const from = host.lines.length;
    const forged = host.evaluate(`
      const forge = (body) =>
        fetch("marquill-ipc://localhost/plugin%3Aapp%7Cversion", {
          method: "POST",
          body,
          headers: { "Content-Type": "application/octet-stream", "Marquill-Key": "0".repeat(20), "Marquill-Success": "1", "Marquill-Failure": "2" },
        }).then((answer) => ["answered", answer.status], (e) => ["failed", e.name, e.message]);
      return await Promise.all([forge("{}"), forge(new Uint8Array(1 << 20)), forge(new Uint8Array(1 << 20))]);
    `);
    // WebKit let go of each, and so of its body, as soon as it was dropped.
    const count = (line) => host.lines.slice(from).filter((l) => l === line).length;
    await host.waitFor(() => count("request-released /plugin%3Aapp%7Cversion") === 3, from);
    assert.equal(count("request-dropped /plugin%3Aapp%7Cversion"), 3);
    // No answer of the host's: the load fails as WebKit reports any failed load.
    assert.deepEqual(await forged, Array(3).fill(["failed", "TypeError", "Load failed"]));
    assert.deepEqual(await host.evaluate(settle('window.marquillHost.invoke("plugin:app|version")')), ["ok", "0.3.1"]);
    host.send("close");
    assert.deepEqual(await host.exited, { code: 0, signal: null });
  });
});

test("a request from another origin is granted nothing", async () => {
  await withHost(async (host) => {
    const from = host.lines.length;
    host.send("next-origin https://example.com");
    await host.waitFor("next-origin https://example.com", from);
    const version = 'window.marquillHost.invoke("plugin:app|version")';
    assert.deepEqual(await host.evaluate(settle(version)), [
      "rejected",
      "string",
      "Command plugin:app|version not allowed by ACL",
    ]);
    assert.deepEqual(await host.evaluate(settle(version)), ["ok", "0.3.1"]);
  });
});

test("the page reaches the host through one frozen function, never the key", async () => {
  await withHost(async (host) => {
    const page = await host.evaluate(`
      const texts = [location.href, document.cookie, JSON.stringify(history.state), document.documentElement.outerHTML];
      const seen = new Set();
      const walk = (value, depth) => {
        if (value === null || (typeof value !== "object" && typeof value !== "function")) {
          texts.push(String(value));
          return;
        }
        if (seen.has(value) || depth > 2) return;
        seen.add(value);
        if (typeof value === "function") texts.push(Function.prototype.toString.call(value));
        for (const name of Object.getOwnPropertyNames(value)) {
          texts.push(name);
          let inner;
          try { inner = value[name]; } catch { continue; }
          walk(inner, depth + 1);
        }
      };
      walk(window, 0);
      const descriptor = Object.getOwnPropertyDescriptor(window, "marquillHost");
      let replaced = true;
      try { window.marquillHost = {}; replaced = window.marquillHost !== descriptor.value; } catch { replaced = false; }
      return {
        text: texts.join("\\n"),
        keys: Object.keys(window.marquillHost),
        frozen: Object.isFrozen(window.marquillHost),
        writable: descriptor.writable,
        configurable: descriptor.configurable,
        replaced,
      };
    `);
    assert.deepEqual(page.keys, ["invoke"]);
    assert.deepEqual([page.frozen, page.writable, page.configurable, page.replaced], [true, false, false, false]);
    const from = host.lines.length;
    host.send(`key-seen ${JSON.stringify(page.text)}`);
    assert.equal(await host.waitFor((l) => l.startsWith("key-seen "), from), "key-seen 0");
  });
});

// A trap that page code puts on Object.prototype before it calls the host: each object that it
// is called with is kept for the test to search for the key.
const TRAPS = [
  ...["signal", "referrer", "referrerPolicy", "mode", "credentials", "cache", "redirect", "integrity", "keepalive", "window", "priority"].map(
    (name) => [`a getter for the fetch option ${name}`, `{ get() { seen.push(this); return undefined; } }`, JSON.stringify(name)],
  ),
  ["a getter for Symbol.iterator", `{ get() { seen.push(this); return undefined; } }`, "Symbol.iterator"],
  ["an iterator method that gives no headers", `{ value() { seen.push(this); return [][Symbol.iterator](); } }`, "Symbol.iterator"],
];

test("nothing that page code puts on Object.prototype reaches the request key", async () => {
  await withHost(async (host) => {
    for (const [name, trap, key] of TRAPS) {
      const run = await host.evaluate(`
        const seen = [];
        Object.defineProperty(Object.prototype, ${key}, { configurable: true, ...${trap} });
        let result;
        try {
          result = ["ok", await window.marquillHost.invoke("plugin:app|version")];
        } catch (e) {
          result = ["rejected", typeof e, e];
        } finally {
          delete Object.prototype[${key}];
        }
        const texts = [];
        const dump = (value, depth) => {
          if (value === null || (typeof value !== "object" && typeof value !== "function")) return texts.push(String(value));
          if (depth > 3) return;
          if (value instanceof Headers) {
            for (const [header, text] of value) texts.push(header, text);
            return;
          }
          for (const own of Reflect.ownKeys(value)) {
            texts.push(String(own));
            dump(Object.getOwnPropertyDescriptor(value, own).value, depth + 1);
          }
        };
        for (const object of seen) dump(object, 0);
        return { result, text: texts.join("\\n") };
      `);
      const from = host.lines.length;
      host.send(`key-seen ${JSON.stringify(run.text)}`);
      assert.equal(await host.waitFor((l) => l.startsWith("key-seen "), from), "key-seen 0", name);
      assert.deepEqual(run.result, ["ok", "0.3.1"], name);
    }
  });
});

test("the request script's own headers win over a caller's of the same name in any letter case", async () => {
  // A caller's key header joins the script's value, and the host drops the call.
  const cases = [
    { "marquill-key": "0".repeat(20) },
    { "MARQUILL-KEY": "x", "marquill-success": "7", "MARQUILL-FAILURE": "8" },
    { "marquill-KEY": "", "content-TYPE": "text/plain", "x-other": "kept" },
  ];
  await withHost(async (host) => {
    for (const headers of cases) {
      const call = `window.marquillHost.invoke("plugin:app|version", {}, ${JSON.stringify(headers)})`;
      assert.deepEqual(await host.evaluate(settle(call)), ["ok", "0.3.1"], JSON.stringify(headers));
    }
  });
});

test("the native save dialog shows the title and allows PDF files in any letter case", async () => {
  await withHost(
    async (host) => {
      await host.waitFor("active 1");
      const from = host.lines.length;
      const chosen = host.evaluate(settle(`window.marquillHost.invoke("plugin:dialog|save", ${JSON.stringify(SAVE_OPTIONS)})`));
      await host.waitFor(
        "save-dialog-native filters=0 multiple=0 current=*.[pP][dD][fF] name=contract.pdf title=Save stamped PDF",
        from,
      );
      await host.waitFor("save-dialog-native-active", from);
      host.send("key Escape");
      assert.deepEqual(await chosen, ["ok", null]);
    },
    { MARQUILL_TEST_NATIVE_DIALOGS: "1" },
  );
});
