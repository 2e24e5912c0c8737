// The host's test build for browser-suite tests that run in its real window: the skip reason
// when it is not built, and one host on a private X server with the page loaded.
import { accessSync, constants } from "node:fs";
import { join } from "node:path";
import { ROOT } from "./paths.mjs";

process.env.MARQUILL_HOST_BIN ??= join(ROOT, "build", "host-test", "qarn-marquill");

export const hostSkip = (() => {
  try {
    accessSync(process.env.MARQUILL_HOST_BIN, constants.X_OK);
    return false;
  } catch {
    return "the host's test build is missing (./dev test builds it)";
  }
})();

// Resolves to `{ host, stop }` once the page has loaded in the host's window.
export async function startHostWindow() {
  const { startHost, startXvfb } = await import("../host/shell/host-process.mjs");
  const xvfb = await startXvfb();
  const host = startHost(xvfb.display);
  await host.waitFor("load-finished marquill://localhost/index.html");
  return {
    host,
    async stop() {
      await host.stop();
      await xvfb.stop();
    },
  };
}
