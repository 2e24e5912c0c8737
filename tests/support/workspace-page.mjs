// One browser session serving the workspace test page and a set of fixture PDFs under
// /fixtures/NAME.pdf. Requests for the given `counted` paths are answered from desktop-dist/ and
// counted, so that tests can tell which packaged files the renderer asked for.
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { startSession } from "./browser.mjs";
import { editorTestPage } from "./editor-page.mjs";
import { DIST } from "./paths.mjs";

const TYPES = { ".wasm": "application/wasm", ".js": "text/javascript", ".mjs": "text/javascript" };

export async function workspaceSession(fixtures, { counted = [] } = {}) {
  const hits = Object.fromEntries(counted.map((path) => [path, 0]));
  const extraRoutes = {};
  for (const [name, bytes] of Object.entries(fixtures)) {
    extraRoutes[`/fixtures/${name}.pdf`] = () => ({ body: Buffer.from(bytes), type: "application/pdf" });
  }
  for (const path of counted) {
    extraRoutes[path] = async () => {
      hits[path]++;
      return { body: await readFile(join(DIST, path)), type: TYPES[path.slice(path.lastIndexOf("."))] };
    };
  }
  const session = await startSession({ extraRoutes });
  const path = await editorTestPage("tests/browser/entries/workspace.js", "workspace");
  return {
    hits,
    close: () => session.close(),
    // A fresh page, its modules attached; `fixture` is opened when given.
    async page({ fixture, stamps, query = "", viewport } = {}) {
      const page = await session.newPage(path + query, viewport);
      await page.waitForFunction(() => window.workspaceLoaded === true);
      if (fixture) await openFixture(page, fixture, stamps);
      return page;
    },
  };
}

export function openFixture(page, name, stamps = null) {
  return page.evaluate(([url, list]) => workspace.open(url, list), [`/fixtures/${name}.pdf`, stamps]);
}

export const state = (page) => page.evaluate(() => workspace.snapshot());

// A stamp record with sample values.
export function record(page, x, y, w, values = {}) {
  return { version: 1, page, x, y, w, values: { until: "2026-06-30", approver: "Eva Lind", authorized: "2026-01-05", ...values } };
}
