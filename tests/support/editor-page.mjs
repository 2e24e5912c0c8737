// Test pages made from the built editor page: the same markup and style sheet, with the
// start script replaced by a test entry, so that modules can be driven one at a time.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { bundleEntry } from "./browser.mjs";
import { DIST, TEST_DIST } from "./paths.mjs";

// Bundles `entry` and writes /test/NAME.html: desktop-dist/index.html with a base address at
// the root (so style.css, assets/ and the renderer's files resolve as in the app) and
// /test/NAME.js in place of app.js. Returns the page's path on the test server.
export async function editorTestPage(entry, name) {
  await bundleEntry(entry, name);
  const html = readFileSync(join(DIST, "index.html"), "utf8");
  const script = /<script type="module" src="app\.js"><\/script>/;
  if (!script.test(html)) throw new Error("index.html has no app.js module script");
  const page = html
    .replace(/<head>/, '<head><base href="/">')
    .replace(script, `<script type="module" src="/test/${name}.js"></script>`);
  mkdirSync(TEST_DIST, { recursive: true });
  writeFileSync(join(TEST_DIST, `${name}.html`), page);
  return `/test/${name}.html`;
}
