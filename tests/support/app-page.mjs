// The shipped editor page (desktop-dist/index.html with its own start script) driven as a user
// drives it, with a scripted host in place of the real one: every request the page sends is
// recorded (operation, arguments or raw body, headers) and answered as the test says.
import { startSession } from "./browser.mjs";

// Runs in the page before its scripts. `scriptedHost.answers[operation]` is one of
// { value }, { failure } or { hold: true } (pending until `release(value)`).
function installScriptedHost({ withHost }) {
  const requests = [];
  const held = [];
  const statuses = [];
  window.scriptedHost = {
    requests,
    statuses,
    answers: {
      "plugin:dialog|save": { value: "/home/eva/stamped.pdf" },
      "plugin:fs|write_file": { value: null },
    },
    held: () => held.length,
    release(value) {
      for (const resolve of held.splice(0)) resolve(value);
    },
    // A recorded body as base64, so that the test gets the bytes exactly.
    async body(index) {
      const url = await new Promise((resolve) => {
        const reader = new FileReader();
        reader.onload = () => resolve(reader.result);
        reader.readAsDataURL(new Blob([requests[index].body]));
      });
      return url.slice(url.indexOf(",") + 1);
    },
  };
  if (withHost) {
    window.marquillHost = {
      invoke(command, args, headers) {
        const raw = args instanceof Uint8Array;
        requests.push({ command, args: raw ? undefined : structuredClone(args), body: raw ? args.slice() : undefined, headers });
        const answer = window.scriptedHost.answers[command];
        if (answer.hold) return new Promise((resolve) => held.push(resolve));
        return "failure" in answer ? Promise.reject(answer.failure) : Promise.resolve(answer.value);
      },
    };
  }
  // Every text that the status line shows, in order.
  document.addEventListener("DOMContentLoaded", () => {
    new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) statuses.push(node.textContent);
      }
    }).observe(document.getElementById("status"), { childList: true });
  });
}

export async function appSession() {
  const session = await startSession();
  return {
    close: () => session.close(),
    // A fresh editor page. `clock` fixes the page's date; `withHost: false` leaves out the host;
    // `prepare(page)` runs before the page loads (routes, say); `waitUntil` "domcontentloaded"
    // serves a page whose images are held back.
    async page({ clock = new Date(2026, 2, 14, 9, 30), withHost = true, prepare, waitUntil = "load" } = {}) {
      const page = await session.newPage(null);
      await page.clock.setFixedTime(clock);
      await page.addInitScript(installScriptedHost, { withHost });
      await prepare?.(page);
      await page.goto(`${session.server.origin}/index.html`, { waitUntil });
      await page.waitForSelector("#openDialog[open]");
      return page;
    },
  };
}

// Number of status texts shown so far.
export const statusCount = (page) => page.evaluate(() => scriptedHost.statuses.length);

// Waits for a status text matching `pattern` shown after the first `from`, and answers every
// text shown since `from`.
export async function waitForStatus(page, pattern, from) {
  await page.waitForFunction(
    ([source, start]) => scriptedHost.statuses.slice(start).some((text) => new RegExp(source).test(text)),
    [pattern.source, from],
  );
  return page.evaluate((start) => scriptedHost.statuses.slice(start), from);
}

// The outcome of a long operation is its last status text; busy is over when it is shown.
const DONE = /^(Loaded |Could not open PDF: |Document closed\.|Could not close PDF: |Save |Stamping failed: |Complete both)/;

// Does `action` and waits for its final status text, answering the texts shown meanwhile.
export async function untilDone(page, action) {
  const from = await statusCount(page);
  await action();
  return waitForStatus(page, DONE, from);
}

export const pdfFile = (name, bytes) => ({ name, mimeType: "application/pdf", buffer: Buffer.from(bytes) });

// Chooses a file in the header's file input (or `input`) without waiting for anything.
export function chooseFile(page, name, bytes, input = "#pdf") {
  return page.setInputFiles(input, pdfFile(name, bytes));
}

// Chooses a file and waits for the open to end (no unsaved-changes question expected).
export const openFile = (page, name, bytes, input) => untilDone(page, () => chooseFile(page, name, bytes, input));

export const clickAndWait = (page, selector) => untilDone(page, () => page.click(selector));

// The unsaved-changes question now shown: its texts; `answer` then clicks "Cancel" or proceed.
export async function question(page) {
  const dialog = page.locator("dialog.confirm-dialog[open]");
  await dialog.waitFor();
  return dialog.evaluate((node) => ({
    title: node.querySelector("#confirm-dialog-title").textContent,
    description: node.querySelector("#confirm-dialog-description").textContent,
    buttons: [...node.querySelectorAll("button")].map((b) => b.textContent),
  }));
}

export const answer = (page, label) => page.locator("dialog.confirm-dialog[open] button", { hasText: label }).click();

const CONTROLS = ["zoom", "save", "closeDocument", "prev", "next", "pdf", "width", "add", "remove", "selection", "until", "authorized", "approver"];

// What the user sees: texts, field values, which controls are disabled, the stamps' boxes.
export function view(page) {
  return page.evaluate((controls) => {
    const byId = (id) => document.getElementById(id);
    // Two decimals: the style sheet keeps no more than four of the record's numbers.
    const number = (text) => Math.round(parseFloat(text) * 100) / 100;
    const box = (node) => ({ x: number(node.style.left), y: number(node.style.top), w: number(node.style.width) });
    return {
      status: byId("status").textContent,
      documentName: [byId("documentName").textContent, byId("documentName").title],
      sheetHidden: byId("sheet").hidden,
      emptyHidden: byId("emptyState").hidden,
      pages: byId("pages").textContent,
      pageInfo: byId("pageInfo").textContent,
      stampCount: byId("stampCount").textContent,
      selection: [...byId("selection").options].map((o) => (o.selected ? `[${o.text}]` : o.text)),
      fields: { until: byId("until").value, approver: byId("approver").value, authorized: byId("authorized").value },
      disabled: controls.filter((id) => byId(id).disabled),
      stampHidden: byId("stamp").hidden,
      stamp: box(byId("stamp")),
      placed: [...document.querySelectorAll(".placed-stamp")].map(box),
      canvas: [byId("pdfCanvas").width, byId("pdfCanvas").height],
      stampCanvas: [byId("stampCanvas").width, byId("stampCanvas").height],
      fileInputs: [byId("pdf").value, byId("startupPdf").value],
      startupOpen: byId("openDialog").open,
      questionOpen: document.querySelector("dialog.confirm-dialog[open]") !== null,
    };
  }, CONTROLS);
}

// The recorded host requests; `body` as the bytes the page sent.
export async function hostRequests(page) {
  const requests = await page.evaluate(() => scriptedHost.requests.map(({ body, ...rest }) => ({ ...rest, hasBody: body !== undefined })));
  for (const [index, request] of requests.entries()) {
    if (request.hasBody) request.body = new Uint8Array(Buffer.from(await page.evaluate((i) => scriptedHost.body(i), index), "base64"));
    delete request.hasBody;
  }
  return requests;
}

export const setHostAnswer = (page, operation, answerValue) =>
  page.evaluate(([op, value]) => { scriptedHost.answers[op] = value; }, [operation, answerValue]);

// Sets a value field as typing would (an input event follows).
export const fill = (page, id, value) => page.fill(`#${id}`, value);
