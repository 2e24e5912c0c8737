// The real binary's start failures: one report on standard error, then an abort.
import assert from "node:assert/strict";
import { test } from "node:test";

import { FAIL_THREAD_SHIM, baseEnv, runHostToEnd } from "./host-process.mjs";

const report = (message) =>
  new RegExp(`^thread 'main' stopped at host/shell/start\\.cpp:\\d+:\\n${message}\\n$`);
const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

test("without a display the application cannot be built", async () => {
  const run = await runHostToEnd(baseEnv());
  assert.equal(run.signal, "SIGABRT", `ended with ${run.code}; stderr:\n${run.stderr}`);
  assert.match(
    run.stderr,
    report(
      escape(
        'Could not start QARN Marquill: GError { domain: g-option-context-error-quark, code: 2, message: "Cannot open display: " }',
      ),
    ),
  );
  assert.equal(run.stdout, "");
});

test("a context thread that cannot start stops the start before any window", async () => {
  const run = await runHostToEnd(baseEnv({ LD_PRELOAD: FAIL_THREAD_SHIM }));
  assert.equal(run.signal, "SIGABRT", `ended with ${run.code}; stderr:\n${run.stderr}`);
  assert.match(
    run.stderr,
    report(
      escape(
        'unable to create thread with 8MiB stack: SystemError { errno: EAGAIN, code: 11, message: "Resource temporarily unavailable" }',
      ),
    ),
  );
});
