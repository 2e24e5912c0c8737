// The real host in a real window: the page from the embedded files under its policy, the
// window's size and settings, its navigation rule, the file chooser, the menu's shortcuts, and
// the exits with the question that a page with unsaved changes asks for.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdtempSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { promisify } from "node:util";

import { PAGE, privateDisplay, screenshot, startHost } from "./host-process.mjs";

const execFileAsync = promisify(execFile);
const xvfb = privateDisplay();
const withHost = (run, env) => xvfb.withHost(run, env);

// Resolves once `condition` holds in the page, checked at every animation frame.
const UNTIL = `const until = (condition) => new Promise((resolve) => {
  const check = () => (condition() ? resolve() : requestAnimationFrame(check));
  check();
});`;

test("the page loads from the embedded files with its style sheet and module script, under its policy", async () => {
  await withHost(async (host) => {
    for (const [type, path] of [
      ["text/html", "index.html"],
      ["text/css", "style.css"],
      ["text/javascript", "app.js"],
    ]) {
      assert.ok(host.lines.includes(`served 200 ${type} marquill://localhost/${path}`), `${path} as ${type}`);
    }
    const page = await host.evaluate(`
      const violations = [];
      document.addEventListener("securitypolicyviolation", (e) => violations.push(e.effectiveDirective));
      const inline = document.createElement("script");
      inline.textContent = "window.inlineScriptRan = true";
      document.head.append(inline);
      let evalRefused = false;
      try { eval("1"); } catch (e) { evalRefused = e instanceof EvalError; }
      let fetchRefused = false;
      try { await fetch("http://127.0.0.1:65000/"); } catch { fetchRefused = true; }
      ${UNTIL}
      await until(() => violations.length >= 3);
      const sheet = [...document.styleSheets].find((s) => s.href === new URL("style.css", location).href);
      const moduleLoaded = await import("./app.js").then(() => true, (e) => String(e));
      // Streamed compilation needs the content type among the answer's headers.
      const wasm = await WebAssembly.compileStreaming(fetch("wasm/qcms_bg.wasm")).then(() => true, (e) => String(e));
      const headers = async (path) => Object.fromEntries((await fetch(path)).headers);
      return {
        origin: location.origin,
        title: document.title,
        styleRules: sheet ? sheet.cssRules.length : 0,
        moduleLoaded,
        inlineScriptRan: window.inlineScriptRan === true,
        evalRefused,
        fetchRefused,
        violations: violations.sort(),
        wasm,
        pageHeaders: await headers("index.html"),
        styleHeaders: await headers("style.css?v=1#top"),
      };
    `);
    assert.equal(page.origin, "marquill://localhost");
    assert.equal(page.title, "QARN Marquill");
    assert.ok(page.styleRules > 0, "the style sheet applies");
    assert.equal(page.moduleLoaded, true);
    assert.equal(page.inlineScriptRan, false);
    assert.equal(page.evalRefused, true);
    assert.equal(page.fetchRefused, true);
    assert.deepEqual(page.violations, ["connect-src", "script-src", "script-src-elem"]);
    assert.equal(page.wasm, true);
    assert.equal(page.styleHeaders["content-type"], "text/css");
    assert.equal(page.styleHeaders["access-control-allow-origin"], "marquill://localhost");
    assert.equal(page.styleHeaders["content-security-policy"], undefined);
    assert.equal(page.pageHeaders["content-type"], "text/html");
    assert.match(page.pageHeaders["content-security-policy"], /script-src 'self' 'wasm-unsafe-eval'( 'sha256-[A-Za-z0-9+/]{43}=')+/);
    assert.ok(host.lines.includes("title QARN Marquill"));

    assert.ok(host.lines.includes("view-size 1360 900"), "the page gets 1360 x 900");
    assert.ok(host.lines.includes("default-icon 32x32"), "the default window icon is set");
    // The process start ignores broken pipes (signal 13: bit 12 of the ignored mask).
    const ignored = BigInt("0x" + /SigIgn:\s*([0-9a-f]+)/.exec(readFileSync(`/proc/${host.pid}/status`, "utf8"))[1]);
    assert.equal((ignored >> 12n) & 1n, 1n);

    // Two frames later the page has been painted into the window.
    await host.evaluate("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
    const shot = screenshot(xvfb.display, "window.png");
    assert.ok(statSync(shot).size > 0);

    // Once the window is gone nothing of its view or menu actions calls into it, even when an
    // action is activated during GTK's clean-up.
    host.send("close");
    await host.waitFor("window-destroyed handlers-left=0");
    assert.deepEqual(await host.exited, { code: 0, signal: null });
  });
});

test("the page keeps at least 880 x 640, and Quit from the keyboard ends with status 0", async () => {
  await withHost(async (host) => {
    let from = host.lines.length;
    host.send("resize 300 200");
    await host.waitFor("view-size 880 640", from);
    from = host.lines.length;
    host.send("resize 1500 1000");
    await host.waitFor(/^view-size 1500 \d+$/, from);
    await host.waitFor("active 1");
    host.send("key <Primary>q");
    assert.deepEqual(await host.exited, { code: 0, signal: null });
  });
});

test("two starts run side by side: the program is not single-instance", async () => {
  const first = startHost(xvfb.display);
  const second = startHost(xvfb.display);
  try {
    await Promise.all([first.waitFor(`load-finished ${PAGE}`), second.waitFor(`load-finished ${PAGE}`)]);
    for (const host of [first, second]) {
      host.send("close");
      assert.deepEqual(await host.exited, { code: 0, signal: null });
    }
  } finally {
    await Promise.all([first.stop(), second.stop()]);
  }
});

const clickLink = (href, target = "") => `
  const a = document.createElement("a");
  a.href = ${JSON.stringify(href)};
  a.target = ${JSON.stringify(target)};
  document.body.append(a);
  a.click();
`;

test("navigation stays within the page's origin; in-page links still work", async () => {
  await withHost(async (host) => {
    // What a PDF dropped onto the window asks for; loopback, so nothing would leave the machine.
    const dropped = "http://127.0.0.1:65000/dropped.pdf";
    const from = host.lines.length;
    await host.evaluate(`location.href = ${JSON.stringify(dropped)};`);
    await host.waitFor(`navigation-refused ${dropped}`, from);
    await host.evaluate(clickLink("http://127.0.0.1:65000/other.html", "_blank"));
    await host.waitFor("navigation-refused http://127.0.0.1:65000/other.html", from);

    const link = await host.evaluate(`${clickLink("#stamps")} return location.href;`);
    assert.equal(link, `${PAGE}#stamps`);
    assert.equal(await host.evaluate("return document.title;"), "QARN Marquill");
  });
});

// The page asks to be kept, as the editor does with unsaved stamp changes.
const KEEP_ME = "Stamp changes are not saved.";
async function pageAsksToBeKept(host) {
  await host.evaluate(`
    document.getElementById("openDialog").close();
    addEventListener("beforeunload", (e) => { e.preventDefault(); e.returnValue = ${JSON.stringify(KEEP_ME)}; });
  `);
}

test("a page that asks to be kept: every way of closing asks the host's question; Cancel keeps the window", async () => {
  await withHost(async (host) => {
    await pageAsksToBeKept(host);
    for (const close of ["close", "key <Primary>w", "key <Primary>q", "activate close-window", "activate quit"]) {
      const from = host.lines.length;
      host.send(close);
      const asked = await host.waitFor((l) => l.startsWith("question "), from);
      assert.deepEqual(JSON.parse(asked.slice("question ".length)),
        { title: "Quit QARN Marquill?", description: KEEP_ME, proceed: "Quit" }, close);
      host.send("answer-question cancel");
      assert.equal(await host.evaluate("return document.title;"), "QARN Marquill", `${close}: the page stays`);
    }
    // A second close while the question stands asks nothing more; proceeding ends with status 0.
    const from = host.lines.length;
    host.send("close");
    await host.waitFor((l) => l.startsWith("question "), from);
    host.send("close");
    host.send("answer-question proceed");
    assert.deepEqual(await host.exited, { code: 0, signal: null });
    assert.equal(host.lines.slice(from).filter((l) => l.startsWith("question ")).length, 1);
  });
});

test("a page busy when the window is closed is asked once it is free, not closed without asking", async () => {
  await withHost(async (host) => {
    await pageAsksToBeKept(host);
    const from = host.lines.length;
    // Holds the page's thread for a second, as making a large PDF does, from right after this
    // answer: the close comes while it is held.
    await host.evaluate(`setTimeout(() => { const end = performance.now() + 1000; while (performance.now() < end); });`);
    host.send("close");
    const asked = await host.waitFor((l) => l.startsWith("question "), from);
    assert.equal(JSON.parse(asked.slice("question ".length)).description, KEEP_ME);
    host.send("answer-question cancel");
    assert.equal(await host.evaluate("return document.title;"), "QARN Marquill");
  });
});

test("the page's own window.close() closes nothing; a window that goes while its question stands drops it", async () => {
  await withHost(async (host) => {
    await host.evaluate("window.close();");
    assert.equal(await host.evaluate("return document.title;"), "QARN Marquill");
    await pageAsksToBeKept(host);
    const from = host.lines.length;
    host.send("close");
    await host.waitFor((l) => l.startsWith("question "), from);
    host.send("destroy");
    assert.deepEqual(await host.exited, { code: 0, signal: null });
  });
});

// The window's settings as the X server holds them.
async function windowProperties(display) {
  const env = { ...process.env, DISPLAY: display };
  const [id] = (await execFileAsync("xdotool", ["search", "--name", "^QARN Marquill$"], { env })).stdout.split("\n");
  const props = (await execFileAsync("xprop", ["-id", id, "_NET_WM_STATE", "WM_HINTS", "_MOTIF_WM_HINTS"], { env })).stdout;
  const info = (await execFileAsync("xwininfo", ["-id", id], { env })).stdout;
  const number = (text, pattern) => Number(pattern.exec(text)[1]);
  return {
    states: (/^_NET_WM_STATE\(ATOM\) = (.*)$/m.exec(props)?.[1].split(", ") ?? []).sort(),
    takesFocus: /Client accepts input or input focus: True/.test(props),
    // The functions field of the window manager's hint: MWM_FUNC_ALL (1) with the ones left out.
    functions: /^_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x\w+, (0x\w+)/m.exec(props)?.[1] ?? null,
    depth: number(info, /Depth: (\d+)/),
    position: [number(info, /Absolute upper-left X: +(-?\d+)/), number(info, /Absolute upper-left Y: +(-?\d+)/)],
  };
}

test("the window follows the context's settings, not GTK's defaults", async () => {
  const cases = [
    ["as configured", {}, { states: [], takesFocus: true, functions: null, depth: 24 }],
    [
      "each setting turned",
      { closable: false, minimizable: false, maximizable: false, alwaysOnTop: true, skipTaskbar: true, focusable: false,
        transparent: true, x: 40, y: 30 },
      // 0x39: all but minimise (0x8), maximise (0x10) and close (0x20).
      { states: ["_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"], takesFocus: false, functions: "0x39", depth: 32,
        position: [40, 30] },
    ],
    ["kept below, not maximisable", { alwaysOnBottom: true, maximizable: false },
      { states: ["_NET_WM_STATE_BELOW"], takesFocus: true, functions: "0x11", depth: 24 }],
  ];
  for (const [name, settings, expected] of cases) {
    await withHost(async () => {
      const seen = await windowProperties(xvfb.display);
      if (!expected.position) delete seen.position;
      assert.deepEqual(seen, expected, name);
    }, { MARQUILL_TEST_WINDOW: JSON.stringify(settings) });
  }
});

// A file input that asks for PDF files only, clicked; window.picked resolves the chosen files'
// names and texts, window.changes counts its change events.
const openFileInput = (multiple) => `
  const input = document.createElement("input");
  input.type = "file";
  input.accept = "application/pdf,.pdf";
  input.multiple = ${multiple};
  document.body.append(input);
  window.changes = 0;
  window.picked = new Promise((resolve) => input.addEventListener("change", () => {
    window.changes++;
    resolve(Promise.all([...input.files].map(async (f) => ({ name: f.name, text: await f.text() }))));
  }));
  window.pickInput = input;
  input.click();
`;

test("a file input asks for one file (several only when it says so) and takes any type", async () => {
  const dir = mkdtempSync(join(tmpdir(), "marquill-chooser-"));
  const notes = join(dir, "notes.txt");
  writeFileSync(notes, "not a PDF");
  await withHost(async (host) => {
    let from = host.lines.length;
    await host.evaluate(openFileInput(false));
    await host.waitFor("file-chooser multiple=0", from);
    host.send(`choose ${notes}`);
    assert.deepEqual(await host.evaluate("return await window.picked;"), [{ name: "notes.txt", text: "not a PDF" }]);

    from = host.lines.length;
    await host.evaluate(openFileInput(false));
    await host.waitFor("file-chooser multiple=0", from);
    host.send("cancel-chooser");
    // The cancel reaches the page before this later request does.
    assert.deepEqual(await host.evaluate("return [window.pickInput.files.length, window.changes];"), [0, 0]);

    from = host.lines.length;
    await host.evaluate(openFileInput(true));
    await host.waitFor("file-chooser multiple=1", from);
    host.send("cancel-chooser");
  });
});

test("the native open dialog has no file-type filter, takes one file, and cancels cleanly", async () => {
  await withHost(
    async (host) => {
      await host.waitFor("active 1");
      const from = host.lines.length;
      await host.evaluate(openFileInput(false));
      await host.waitFor("open-dialog filters=0 multiple=0 title=Open", from);
      await host.waitFor("open-dialog-active", from);
      const closing = host.lines.length;
      host.send("key Escape");
      await host.waitFor("active 1", closing);
      assert.deepEqual(await host.evaluate("return [window.pickInput.files.length, window.changes];"), [0, 0]);
    },
    { MARQUILL_TEST_NATIVE_DIALOGS: "1" },
  );
});

test("a native open dialog still open when its window closes lets go of the page's request", async () => {
  await withHost(
    async (host) => {
      await host.waitFor("active 1");
      const from = host.lines.length;
      await host.evaluate(openFileInput(false));
      await host.waitFor("open-dialog-active", from);
      // The dialog's grab keeps "close" from the window; it goes away regardless.
      host.send("destroy");
      await host.waitFor("open-answer-released", from);
      assert.deepEqual(await host.exited, { code: 0, signal: null });
    },
    { MARQUILL_TEST_NATIVE_DIALOGS: "1" },
  );
});

test("a control command that does not parse is refused and the host goes on", async () => {
  await withHost(async (host) => {
    const from = host.lines.length;
    host.send("eval 99 {not json");
    await host.waitFor((l) => l.startsWith("error bad command: "), from);
    assert.equal(await host.evaluate("return 1 + 1;"), 2);
  });
});

test("the menu's editing shortcuts act on the page's focused text field", async () => {
  await withHost(async (host) => {
    await host.waitFor("active 1");
    // The editor's start-up dialog is modal: everything behind it takes no focus.
    await host.evaluate(`
      document.getElementById("openDialog").close();
      const field = document.createElement("input");
      field.id = "probeField";
      field.value = "stamp text";
      document.body.append(field);
      field.focus();
      field.setSelectionRange(0, 0);
    `);
    const step = async (key, condition) => {
      const waiting = host.evaluate(`
        ${UNTIL}
        const field = document.getElementById("probeField");
        await until(() => ${condition});
        return field.value;
      `);
      host.send(`key ${key}`);
      return waiting;
    };
    await step("<Primary>a", "field.selectionStart === 0 && field.selectionEnd === field.value.length");
    assert.equal(await step("<Primary>x", 'field.value === ""'), "");
    assert.equal(await step("<Primary>v", 'field.value === "stamp text"'), "stamp text");
    assert.equal(await step("<Primary>z", 'field.value === ""'), "");
    assert.equal(await step("<Primary><Shift>z", 'field.value === "stamp text"'), "stamp text");
    host.send("key <Primary>w");
    assert.deepEqual(await host.exited, { code: 0, signal: null });
  });
});
