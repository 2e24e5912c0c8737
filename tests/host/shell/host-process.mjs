// Runs the real host binary for the shell tests: on a private X server, with core dumps off,
// driven over its test control lines (test builds only).
import { spawn, spawnSync } from "node:child_process";
import { once } from "node:events";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { after, before } from "node:test";

export const HOST_BIN = process.env.MARQUILL_HOST_BIN;
export const OUTPUT = process.env.MARQUILL_TEST_OUTPUT ?? "build/shell-test-output";
export const FAIL_THREAD_SHIM = process.env.MARQUILL_FAIL_THREAD_SHIM;

const WAIT_MS = 30000;

// The environment without any display, plus what the runs need to stay quiet.
export function baseEnv(extra = {}) {
  const env = { ...process.env, GSETTINGS_BACKEND: "memory", NO_AT_BRIDGE: "1", ...extra };
  delete env.WAYLAND_DISPLAY;
  if (!("DISPLAY" in extra)) delete env.DISPLAY;
  return env;
}

function spawnHost(env, stdio, args = [], bin = HOST_BIN) {
  // Through sh only to switch core dumps off; exec keeps the host's own process id.
  return spawn("sh", ["-c", 'ulimit -c 0; exec "$0" "$@"', bin, ...args], { env, stdio });
}

// A screen larger than the window, on a display of its own so that focus is never shared. The
// server keeps running when its last client leaves (-noreset): a host started right after the
// previous one ended would otherwise meet it mid-reset and fail to open the display.
export async function startXvfb() {
  const proc = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1920x1200x24", "-nolisten", "tcp", "-noreset"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  let errors = "";
  proc.stderr.on("data", (d) => (errors += d));
  const display = await new Promise((resolve, reject) => {
    let text = "";
    proc.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) resolve(":" + text.trim());
    });
    proc.on("exit", (code) => reject(new Error(`Xvfb ended with ${code}: ${errors}`)));
  });
  return {
    display,
    async stop() {
      if (proc.exitCode !== null || proc.signalCode !== null) return;
      proc.kill();
      await once(proc, "exit");
    },
  };
}

// Runs the host, with the given process arguments, until it ends by itself.
export async function runHostToEnd(env, args = []) {
  const child = spawnHost(env, ["ignore", "pipe", "pipe"], args);
  let stdout = "";
  let stderr = "";
  child.stdout.on("data", (d) => (stdout += d));
  child.stderr.on("data", (d) => (stderr += d));
  const timer = setTimeout(() => child.kill("SIGKILL"), WAIT_MS);
  const [code, signal] = await once(child, "exit");
  clearTimeout(timer);
  return { code, signal, stdout, stderr };
}

// Starts the host (the test build, or the binary `bin`) with its test control; every wait gives
// up after WAIT_MS.
export function startHost(display, extraEnv = {}, bin = HOST_BIN) {
  const child = spawnHost(baseEnv({ DISPLAY: display, MARQUILL_TEST_CONTROL: "1", ...extraEnv }), [
    "pipe",
    "pipe",
    "pipe",
  ], [], bin);
  const lines = [];
  const waiters = new Set();
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  createInterface({ input: child.stdout }).on("line", (line) => {
    lines.push(line);
    for (const w of waiters) w.check();
  });
  const exited = once(child, "exit").then(([code, signal]) => {
    for (const w of waiters) w.fail(new Error(`host ended (${code ?? signal}) while waiting; stderr:\n${stderr}`));
    return { code, signal };
  });
  let nextId = 1;

  const host = {
    pid: child.pid,
    lines,
    get stderr() {
      return stderr;
    },
    exited,
    send(command) {
      child.stdin.write(command + "\n");
    },
    // The first line from index `from` on that matches; a string matches a whole line.
    waitFor(match, from = 0) {
      const test = typeof match === "string" ? (l) => l === match : match instanceof RegExp ? (l) => match.test(l) : match;
      return new Promise((resolve, reject) => {
        const waiter = {
          check() {
            const i = lines.findIndex((l, n) => n >= from && test(l));
            if (i >= 0) done(() => resolve(lines[i]));
          },
          fail: (e) => done(() => reject(e)),
        };
        const timer = setTimeout(
          () => waiter.fail(new Error(`no line ${match} within ${WAIT_MS} ms; lines:\n${lines.join("\n")}`)),
          WAIT_MS,
        );
        function done(then) {
          clearTimeout(timer);
          waiters.delete(waiter);
          then();
        }
        waiters.add(waiter);
        waiter.check();
      });
    },
    // Runs `body` as an async function in the page; resolves its JSON value.
    async evaluate(body) {
      const id = nextId++;
      const from = lines.length;
      host.send(`eval ${id} ${JSON.stringify(body)}`);
      const line = await host.waitFor((l) => l.startsWith(`result ${id} `), from);
      const answer = JSON.parse(line.slice(`result ${id} `.length));
      if ("error" in answer) throw new Error(`page: ${answer.error}`);
      return answer.value;
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
      await exited.catch(() => {});
    },
  };
  return host;
}

export const PAGE = "marquill://localhost/index.html";

// One private X server for the tests of a file, started before them and stopped after.
// `withHost` runs `run` with a host whose page has loaded, and stops the host in any case.
export function privateDisplay() {
  let xvfb;
  before(async () => {
    xvfb = await startXvfb();
  });
  after(async () => {
    await xvfb?.stop();
  });
  return {
    get display() {
      return xvfb.display;
    },
    async withHost(run, env = {}) {
      const host = startHost(xvfb.display, env);
      try {
        await host.waitFor(`load-finished ${PAGE}`);
        await run(host);
      } finally {
        await host.stop();
      }
    },
  };
}

export function screenshot(display, name) {
  mkdirSync(OUTPUT, { recursive: true });
  const file = join(OUTPUT, name);
  const r = spawnSync("import", ["-display", display, "-window", "root", file], { encoding: "utf8" });
  if (r.status !== 0) throw new Error(`import failed: ${r.stderr}`);
  return file;
}
