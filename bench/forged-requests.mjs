// What a flood of requests with a wrong key costs the real host (its test build) on a private X
// server: the resident size (VmRSS) of the host and of each of its web processes before the
// flood and after every request of it was dropped (and a pause for the page's garbage
// collector), for floods of growing size one after the other in one process.
// Each request carries a body of 1 MiB, as a page that forges calls could send.
//   node_modules/.bin/node bench/forged-requests.mjs [--floods 16,64,256]
import { join } from "node:path";
import { parseArgs } from "node:util";

import { ROOT } from "../tests/support/paths.mjs";
import { residentSizes } from "./processes.mjs";

process.env.MARQUILL_HOST_BIN ??= join(ROOT, "build", "host-test", "qarn-marquill");
const { startHost, startXvfb, PAGE } = await import("../tests/host/shell/host-process.mjs");

const { values: options } = parseArgs({ options: { floods: { type: "string", default: "16,64,256" } } });
const FLOODS = options.floods.split(",").map(Number);
const MiB = 1024 * 1024;

const flood = (count) => `
  const forge = (i) =>
    fetch("marquill-ipc://localhost/plugin%3Aapp%7Cversion", {
      method: "POST",
      body: new Uint8Array(${MiB}).fill(i & 255),
      headers: { "Content-Type": "application/octet-stream", "Marquill-Key": "0".repeat(20), "Marquill-Success": "1", "Marquill-Failure": "2" },
    }).then(() => "answered", () => "failed");
  window.benchFlood = Promise.all(Array.from({ length: ${count} }, (_, i) => forge(i)));
`;

const xvfb = await startXvfb();
const host = startHost(xvfb.display);
try {
  await host.waitFor(`load-finished ${PAGE}`);
  const start = residentSizes(host.pid);
  const rows = [];
  let dropped = 0;
  for (const count of FLOODS) {
    const before = residentSizes(host.pid);
    await host.evaluate(flood(count));
    dropped += count;
    await host.waitFor(() => host.lines.filter((l) => l.startsWith("request-dropped ")).length === dropped);
    // Every call settled or still pending: a pending one keeps its body in both processes.
    const settled = await host.evaluate(
      "return await Promise.race([window.benchFlood.then((all) => all.length), new Promise((r) => setTimeout(() => r('pending'), 2000))]);",
    );
    // Time for the page's collector to take the flood's own arrays, which are garbage by now.
    await new Promise((resolve) => setTimeout(resolve, 5000));
    const after = residentSizes(host.pid);
    rows.push({ count, settled, before, after });
  }
  const mb = (bytes) => (bytes / MiB).toFixed(1);
  console.log(`at start: ${Object.entries(start).map(([name, size]) => `${name} ${mb(size)} MiB`).join(", ")}`);
  console.log("| flood (1 MiB each) | calls settled | " + Object.keys(start).map((n) => `${n} before -> after (MiB)`).join(" | ") + " |");
  for (const { count, settled, before, after } of rows) {
    const cells = Object.keys(start).map((n) => `${mb(before[n] ?? 0)} -> ${mb(after[n] ?? 0)} (${mb((after[n] ?? 0) - (before[n] ?? 0))})`);
    console.log(`| ${count} | ${settled} | ${cells.join(" | ")} |`);
  }
} finally {
  await host.stop();
  await xvfb.stop();
}
