import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

export const ROOT = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
export const DIST = join(ROOT, "desktop-dist");
// Test bundles and pages live beside desktop-dist/, never inside it.
export const TEST_DIST = join(ROOT, "build", "test-dist");
export const FIXTURES = join(ROOT, "tests", "fixtures");
