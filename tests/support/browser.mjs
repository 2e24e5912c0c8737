// Debian's chromium driven by playwright-core, plus esbuild bundling of test entry scripts.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { basename, join } from "node:path";
import { build } from "esbuild";
import { chromium } from "playwright-core";
import { BUNDLE_OPTIONS } from "../../tools/build-editor.mjs";
import { ROOT, TEST_DIST } from "./paths.mjs";
import { startServer } from "./server.mjs";

export function findChromium() {
  if (process.env.CHROMIUM && existsSync(process.env.CHROMIUM)) return process.env.CHROMIUM;
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      return execFileSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).trim();
    } catch {}
  }
  throw new Error("chromium not found on PATH (install Debian's chromium package)");
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: findChromium(),
    args: [
      "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--font-render-hinting=none",
    ],
  });
}

// Bundles a test entry (path relative to the repository root) into build/test-dist/NAME.js,
// served as /test/NAME.js with a blank /test/NAME.html page around it.
export async function bundleEntry(entry, name = basename(entry).replace(/\.[mc]?js$/, "")) {
  mkdirSync(TEST_DIST, { recursive: true });
  await build({ ...BUNDLE_OPTIONS, entryPoints: [join(ROOT, entry)], outfile: join(TEST_DIST, `${name}.js`) });
  return name;
}

// One browser and one server for a test file. `page.errors` collects uncaught errors and
// console errors so that tests can assert that nothing went wrong on the page.
export async function startSession(options) {
  const [browser, server] = await Promise.all([launchBrowser(), startServer(options)]);
  return {
    browser,
    server,
    async newPage(path, viewport = { width: 1360, height: 900 }) {
      const context = await browser.newContext({ viewport });
      const page = await context.newPage();
      page.errors = [];
      page.on("pageerror", (e) => page.errors.push(String(e)));
      // Failed loads are recorded with their address (below); the browser's own favicon probe
      // is not the page's doing.
      page.on("console", (m) => {
        if (m.type() === "error" && !m.text().startsWith("Failed to load resource")) page.errors.push(m.text());
      });
      page.on("response", (r) => {
        if (r.status() >= 400 && !r.url().endsWith("/favicon.ico")) page.errors.push(`${r.status()} ${r.url()}`);
      });
      if (path) await page.goto(server.origin + path);
      return page;
    },
    async close() {
      await browser.close();
      await server.close();
    },
  };
}
