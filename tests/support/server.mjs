// A small static server for browser tests: desktop-dist/ at the root, the tests' own bundles
// under /test/, every answer carrying the page's content-security policy.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize } from "node:path";
import { DIST, TEST_DIST } from "./paths.mjs";

export const PAGE_POLICY =
  "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; " +
  "worker-src 'self' blob:; img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".wasm": "application/wasm",
  ".pdf": "application/pdf",
  ".json": "application/json",
  ".ttf": "font/ttf",
};

function within(base, path) {
  const full = normalize(join(base, path));
  return full.startsWith(base) ? full : null;
}

// `/test/NAME.html` that has no file of its own is a blank page loading `/test/NAME.js`, so a
// test only has to bundle its entry script.
function harnessPage(name) {
  return `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${name}</title></head>` +
    `<body><script type="module" src="/test/${name}.js"></script></body></html>`;
}

export async function startServer({ extraRoutes = {} } = {}) {
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, "http://localhost");
    const path = decodeURIComponent(url.pathname);
    const send = (status, body, type) => {
      res.writeHead(status, {
        "Content-Type": type ?? "application/octet-stream",
        "Content-Security-Policy": PAGE_POLICY,
        "Cache-Control": "no-store",
      });
      res.end(body);
    };
    try {
      if (extraRoutes[path]) {
        const { body, type } = await extraRoutes[path](req);
        return send(200, body, type);
      }
      const fromTests = path.startsWith("/test/");
      const file = fromTests ? within(TEST_DIST, path.slice(6)) : within(DIST, path === "/" ? "index.html" : path.slice(1));
      if (!file) return send(404, "not found", "text/plain");
      try {
        return send(200, await readFile(file), TYPES[extname(file)]);
      } catch {
        if (fromTests && path.endsWith(".html")) return send(200, harnessPage(path.slice(6, -5)), TYPES[".html"]);
        return send(404, "not found", "text/plain");
      }
    } catch (error) {
      send(500, String(error), "text/plain");
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return { origin: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(r)) };
}
