import assert from "node:assert/strict";
import { test } from "node:test";
import { MAX_OBJECT_NUMBER as LIMIT, newObjectNumbers } from "../../editor/object-numbers.js";

const upTo = (n) => Array.from({ length: n }, (_, i) => i + 1);

test("new objects take numbers above every one in use while they fit, else the lowest unused ones", () => {
  const cases = [
    { name: "a sound file", defined: upTo(5), referred: [2, 5], count: 3, run: 2, numbers: [6, 7, 8], runStart: 9 },
    { name: "a reference past the last object", defined: upTo(5), referred: [9], count: 3, run: 2, numbers: [10, 11, 12], runStart: 13 },
    { name: "no stamps", defined: upTo(5), referred: [], count: 0, run: 2, numbers: [], runStart: 6 },
    { name: "everything fits up to the limit itself", defined: upTo(5), referred: [LIMIT - 5], count: 3, run: 2, numbers: [LIMIT - 4, LIMIT - 3, LIMIT - 2], runStart: LIMIT - 1 },
    // From here on, numbering above every reference would pass the limit.
    { name: "one more would pass it", defined: upTo(5), referred: [LIMIT - 4], count: 3, run: 2, numbers: [6, 7, 8], runStart: 9 },
    { name: "a reference far past it", defined: upTo(5), referred: [2147483647], count: 3, run: 2, numbers: [6, 7, 8], runStart: 9 },
    { name: "gaps below the last object", defined: [1, 2, 4, 8], referred: [6, 2147483647], count: 3, run: 2, numbers: [3, 5, 7], runStart: 9 },
    { name: "the run skips numbers referred to", defined: upTo(3), referred: [5, 7, 2147483647], count: 1, run: 2, numbers: [4], runStart: 8 },
    { name: "gaps fewer than the new objects", defined: [1, 3], referred: [2147483647], count: 3, run: 1, numbers: [2, 4, 5], runStart: 6 },
  ];
  for (const { name, defined, referred, count, run, numbers, runStart } of cases) {
    assert.deepEqual(newObjectNumbers({ defined, referred: new Set(referred), count, run }), { numbers, runStart }, name);
  }
});

test("a file whose own objects leave no room below the limit gets no numbers", () => {
  assert.throws(() => newObjectNumbers({ defined: [1, LIMIT], referred: [], count: 3, run: 2 }), RangeError);
  assert.throws(() => newObjectNumbers({ defined: [1, LIMIT - 1], referred: [], count: 0, run: 2 }), RangeError);
});
