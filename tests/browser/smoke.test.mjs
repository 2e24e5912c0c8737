import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { startSession } from "../support/browser.mjs";

let session;
before(async () => { session = await startSession(); });
after(() => session.close());

test("the built page loads under the page policy", async () => {
  const page = await session.newPage("/index.html");
  assert.equal(await page.title(), "QARN Marquill");
  assert.deepEqual(page.errors, []);
});
