// The real binary's start failures: one report on standard error, then an abort.
import assert from "node:assert/strict";
import { test } from "node:test";

import { FAIL_THREAD_SHIM, baseEnv, runHostToEnd } from "./host-process.mjs";

// Both stops are the host's own, so their reports name its entry source.
const report = (message) => new RegExp(`^thread 'main' stopped at src/main\\.cpp:\\d+:\\n${message}\\n$`);
const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

const cases = [
  {
    name: "without a display the application cannot be built",
    env: {},
    message:
      'Could not start QARN Marquill: GError { domain: g-option-context-error-quark, code: 2, message: "Cannot open display: " }',
  },
  {
    // The arguments are read by nothing: no unknown-option stop, no help text, no other display.
    name: "process arguments are not taken as options",
    env: {},
    args: ["--no-such-option", "--help", "--display=:1", "document.pdf"],
    message:
      'Could not start QARN Marquill: GError { domain: g-option-context-error-quark, code: 2, message: "Cannot open display: " }',
  },
  {
    // Also without a display: the thread's stop comes first, before any window could be made.
    name: "a context thread that cannot start stops the start",
    env: { LD_PRELOAD: FAIL_THREAD_SHIM },
    message:
      'unable to create thread with 8MiB stack: SystemError { errno: EAGAIN, code: 11, message: "Resource temporarily unavailable" }',
  },
];

for (const { name, env, args, message } of cases) {
  test(name, async () => {
    const run = await runHostToEnd(baseEnv(env), args);
    assert.equal(run.signal, "SIGABRT", `ended with ${run.code}; stderr:\n${run.stderr}`);
    assert.match(run.stderr, report(escape(message)));
    assert.equal(run.stdout, "");
  });
}
