// The stamp picture as chromium paints it: the artwork's decoding, the erased hints, the
// stretched middle line, the three values in their slots and their shrinking, repeatability.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { bundleEntry, startSession } from "../support/browser.mjs";

let session;
let page;

async function openPage() {
  const p = await session.newPage("/test/stamp-artwork.html");
  await p.waitForFunction(() => window.stampPageReady === true);
  return p;
}

before(async () => {
  await bundleEntry("tests/browser/entries/stamp-artwork.js");
  session = await startSession();
  page = await openPage();
});
after(() => session.close());

const EMPTY = { until: "", approver: "", authorized: "" };

test("the artwork is decoded once and nothing is painted before it is ready", async () => {
  const state = await page.evaluate(async () => {
    const s = window.stampPage;
    const before = { ready: s.isStampArtworkReady(), error: null, pending: null };
    try {
      s.renderStamp(document.createElement("canvas"), { until: "", approver: "", authorized: "" });
    } catch (e) {
      before.error = e.message;
    }
    before.pending = await s.stampArtworkReady().then(() => "resolved", (e) => e.message);
    const first = s.startStampArtwork("/assets/stamp.png");
    const again = s.startStampArtwork("/assets/stamp.png");
    const image = await first;
    return {
      before,
      same: first === again && first === s.stampArtworkReady(),
      size: [image.naturalWidth, image.naturalHeight],
      ready: s.isStampArtworkReady(),
    };
  });
  assert.equal(state.before.ready, false);
  assert.match(state.before.error, /artwork/);
  assert.notEqual(state.before.pending, "resolved");
  assert.equal(state.same, true);
  assert.deepEqual(state.size, [1997, 788]);
  assert.equal(state.ready, true);
  assert.deepEqual(page.errors, []);
});

test("an artwork that cannot be decoded rejects with the reason and stays unready", async () => {
  const p = await openPage();
  const outcome = await p.evaluate(async () => {
    const s = window.stampPage;
    const reason = await s.startStampArtwork("/index.html").then(() => null, (e) => e);
    let painted = true;
    try {
      s.renderStamp(document.createElement("canvas"), { until: "", approver: "", authorized: "" });
    } catch {
      painted = false;
    }
    return { isError: reason instanceof Error, message: reason?.message, ready: s.isStampArtworkReady(), painted };
  });
  assert.equal(outcome.isError, true);
  assert.ok(outcome.message.length > 0);
  assert.equal(outcome.ready, false);
  assert.equal(outcome.painted, false);
  await p.context().close();
});

test("empty values give the artwork without its hints and with the middle line stretched", async () => {
  const result = await page.evaluate(async (values) => {
    const s = window.stampPage;
    await s.stampArtworkReady();
    const canvas = s.paint(values);
    const got = s.pixelsOf(canvas);
    const art = await s.artworkPixels();
    const [hint1, hint2, middle] = s.STAMP_GEOMETRY.erased;
    const target = s.STAMP_GEOMETRY.middleTarget;
    const changedOutside = s.boxOf((i, x, y) => !s.inRect(x, y, middle) && !s.inRect(x, y, hint1) &&
      !s.inRect(x, y, hint2) && s.differs(got, art)(i));
    return {
      size: [canvas.width, canvas.height],
      changedOutside,
      hints: [hint1, hint2].map((r) => s.boxOf((i, x, y) => s.inRect(x, y, r) && got[i + 3] > 0)),
      hintsInArtwork: [hint1, hint2].map((r) => s.boxOf((i, x, y) => s.inRect(x, y, r) && art[i + 3] >= 128)),
      middleInk: s.boxOf((i, x, y) => s.inRect(x, y, middle) && got[i + 3] >= 128),
      middleOutsideTarget: s.boxOf((i, x, y) => s.inRect(x, y, middle) && !s.inRect(x, y, target) && got[i + 3] > 0),
    };
  }, EMPTY);
  assert.deepEqual(result.size, [1997, 788]);
  assert.equal(result.changedOutside, null);
  assert.deepEqual(result.hints, [null, null]);
  assert.ok(result.hintsInArtwork.every(Boolean), "the artwork itself carries both hints");
  // About x 135 to 1861 and y 432 to 509 once stretched by 1750/1390 and 85/75.
  const expected = [135, 1861, 432, 509];
  assert.ok(result.middleInk.every((v, i) => Math.abs(v - expected[i]) <= 3), `middle line at ${result.middleInk}`);
  assert.equal(result.middleOutsideTarget, null);
});

// Paints `values` with the text calls recorded and returns, per slot, the drawn text with its
// font, the sizes measured for it, its width at the size drawn and one size up, and the ink
// box of what the value added to the picture.
async function paintValues(values) {
  return page.evaluate(async (values) => {
    const s = window.stampPage;
    await s.stampArtworkReady();
    const empty = s.pixelsOf(s.paint({ until: "", approver: "", authorized: "" }));
    const canvas = document.createElement("canvas");
    const drawn = s.spyOnText(() => s.renderStamp(canvas, values));
    const got = s.pixelsOf(canvas);
    const probe = document.createElement("canvas").getContext("2d");
    const widthAt = (text, size) => {
      probe.font = `700 ${size}px Arial`;
      return probe.measureText(text).width;
    };
    const changed = s.differs(got, empty);
    const offColour = s.boxOf((i) => changed(i) && got[i + 3] === 255 &&
      (got[i] !== 12 || got[i + 1] !== 66 || got[i + 2] !== 158));
    // The rows of each slot's line, and for the second line which side of "Date:".
    const area = [
      (x, y) => y >= 300 && y < 420,
      (x, y) => y >= 500 && y < 660 && (x < 1545 || y > 615),
      (x, y) => y >= 500 && y < 615 && x >= 1545,
    ];
    return {
      offColour,
      count: drawn.length,
      slots: drawn.map((d, k) => ({
        ...d,
        width: widthAt(d.text, d.size),
        widthAbove: widthAt(d.text, d.size + 1),
        ink: s.boxOf((i, x, y) => area[k](x, y) && changed(i) && got[i + 3] >= 128),
      })),
    };
  }, values);
}

test("the three values are written in the ink colour in their slots, dates as month/day/year", async () => {
  const result = await paintValues({ until: "2026-06-30", approver: "Ernest Blackwood", authorized: "2025-12-17" });
  assert.equal(result.offColour, null);
  assert.equal(result.count, 3);
  const slots = [[685, 392, 825, "06/30/2026"], [600, 590, 725, "Ernest Blackwood"], [1565, 590, 320, "12/17/2025"]];
  result.slots.forEach((slot, k) => {
    const [x, y, maxWidth, text] = slots[k];
    assert.deepEqual([slot.text, slot.x, slot.y, slot.limit], [text, x, y, 0]);
    assert.equal(slot.fill, "#0c429e");
    assert.match(slot.font, /^bold \d+px Arial$/);
    const [x0, x1, , y1] = slot.ink;
    assert.ok(x0 >= x - 2 && x0 <= x + 12, `${text} starts at ${x0}`);
    assert.ok(x1 <= x + maxWidth, `${text} ends at ${x1}`);
    assert.ok(Math.abs(y1 - y) <= 1, `${text} sits on ${y1}`);
  });
});

test("each value shrinks in 1-pixel steps until it fits its slot, but not below 16 pixels", async () => {
  const starts = [90, 105, 65];
  const maxWidths = [825, 725, 320];
  const cases = [
    // 70 code units that fit only after shrinking
    { approver: "Maximiliana Konstantinopoulou-Vanderbilt Featherstonehaugh Smyth-Jones", shrinks: true },
    // 70 wide capitals: too wide even at 16 pixels, drawn in full past the blank's end
    { approver: "W".repeat(70), floor: true },
    // short enough for the starting size
    { approver: "Ada Li", shrinks: false },
  ];
  for (const { approver, shrinks, floor } of cases) {
    assert.equal(approver.length, approver === "Ada Li" ? 6 : 70);
    const result = await paintValues({ until: "2026-06-30", approver, authorized: "2025-12-17" });
    result.slots.forEach((slot, k) => {
      const expectedSizes = Array.from({ length: starts[k] - slot.size + 1 }, (_, j) => starts[k] - j);
      assert.deepEqual(slot.sizes, expectedSizes, `${slot.text}: one measurement per size, 1 pixel apart`);
      if (k === 1 && floor) {
        assert.deepEqual([slot.size, slot.sizes.length], [16, 90]);
        assert.ok(slot.width > maxWidths[k]);
        assert.ok(slot.ink[1] > 1328 + 100, `runs past the blank to ${slot.ink[1]}`);
        return;
      }
      assert.ok(slot.width <= maxWidths[k], `${slot.text} at ${slot.size}px is ${slot.width} wide`);
      if (slot.size < starts[k]) assert.ok(slot.widthAbove > maxWidths[k], `${slot.text} fitted at ${slot.size + 1}px`);
      assert.ok(slot.ink[1] <= slot.x + maxWidths[k]);
    });
    if (shrinks !== undefined) assert.equal(result.slots[1].size < 105, shrinks, approver);
  }
});

test("stored values are drawn as stored: odd dates rearranged, leading spaces kept", async () => {
  const plain = await paintValues({ until: "2024-13-45", approver: "Ernest", authorized: "2026-6" });
  const spaced = await paintValues({ until: "2024-13-45", approver: "   Ernest", authorized: "2026-6" });
  assert.deepEqual(plain.slots.map((s) => s.text), ["13/45/2024", "Ernest", "6//2026"]);
  assert.equal(spaced.slots[1].text, "   Ernest");
  assert.ok(spaced.slots[1].ink[0] - plain.slots[1].ink[0] > 40, "the spaces push the name right");
});

test("empty values draw nothing into their blanks", async () => {
  const result = await paintValues({ until: "", approver: "Ernest", authorized: "" });
  assert.deepEqual(result.slots.map((s) => [s.text, s.sizes]), [["", [90]], ["Ernest", [105]], ["", [65]]]);
  assert.equal(result.slots[0].ink, null);
  assert.equal(result.slots[2].ink, null);
});

test("painting twice gives the same picture and a reused canvas keeps nothing of before", async () => {
  const result = await page.evaluate(async () => {
    const s = window.stampPage;
    await s.stampArtworkReady();
    const a = { until: "2026-06-30", approver: "Ernest Blackwood", authorized: "2025-12-17" };
    const b = { until: "1999-01-01", approver: "W".repeat(70), authorized: "2000-02-02" };
    const same = (x, y) => x.length === y.length && x.every((v, i) => v === y[i]);
    const fresh = s.pixelsOf(s.paint(a));

    const canvas = document.createElement("canvas");
    s.paint(a, canvas);
    const first = s.pixelsOf(canvas);
    s.paint(a, canvas);
    const twice = same(first, s.pixelsOf(canvas));

    // A canvas left with another picture, size and drawing state.
    canvas.width = 300;
    const ctx = canvas.getContext("2d");
    ctx.setTransform(2, 0, 0, 2, 40, 30);
    ctx.globalAlpha = 0.4;
    ctx.globalCompositeOperation = "xor";
    ctx.fillStyle = "red";
    ctx.font = "italic 40px serif";
    ctx.textAlign = "right";
    ctx.imageSmoothingEnabled = false;
    ctx.fillRect(0, 0, 300, 150);
    s.paint(b, canvas);
    const other = !same(fresh, s.pixelsOf(canvas));
    s.paint(a, canvas);
    return { twice, other, reused: same(fresh, s.pixelsOf(canvas)), size: [canvas.width, canvas.height] };
  });
  assert.deepEqual(result, { twice: true, other: true, reused: true, size: [1997, 788] });
});
