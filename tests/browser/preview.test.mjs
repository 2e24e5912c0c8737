// The page preview in the real browser with the real renderer: its configuration under the
// page's content-security policy, the page canvas's size, page changes and the zoom.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { encryptPdf } from "../support/pdf-tools.mjs";
import { FONT_MARK, IMAGE_PLACE, fontsPdf, imagePdf, workspacePdf } from "../support/test-pdfs.mjs";
import { record, state, workspaceSession } from "../support/workspace-page.mjs";

const WORKER = "/pdf.worker.min.mjs";
const DECODERS = ["/wasm/jbig2.wasm", "/wasm/openjpeg.wasm"];
const FALLBACKS = ["/wasm/jbig2_nowasm_fallback.js", "/wasm/openjpeg_nowasm_fallback.js"];
const FONT_DATA = ["/standard_fonts/FoxitDingbats.pfb", "/cmaps/UniJIS-UCS2-H.bcmap"];

let workspace;
before(async () => {
  workspace = await workspaceSession({
    letter: await workspacePdf([{}, {}, {}]),
    landscape: await workspacePdf([{ size: [842, 595] }]),
    turned: await workspacePdf([{ rotate: 90 }]),
    jbig2: await imagePdf("jbig2"),
    jpx: await imagePdf("jpx"),
    locked: encryptPdf(await workspacePdf([{}]), { userPassword: "secret" }),
    ownerOnly: encryptPdf(await workspacePdf([{}])),
    fonts: await fontsPdf(),
  }, { counted: [WORKER, ...DECODERS, ...FALLBACKS, ...FONT_DATA] });
});
after(() => workspace.close());

const near = (actual, expected, what, tolerance = 1e-9) =>
  assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual} is not ${expected}`);

const isInk = ([r, g, b]) => r < 60 && g < 60 && b < 60;
const isPaper = ([r, g, b]) => r > 240 && g > 240 && b > 240;
const pixel = (page, x, y) => page.evaluate(([px, py]) => workspace.canvasPixel(px, py), [x, y]);

function canvasShape(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById("pdfCanvas");
    return { width: canvas.width, height: canvas.height, cssWidth: canvas.style.width, cssHeight: canvas.style.height };
  });
}

test("the worker script is fetched once per run and started from an in-memory address", async () => {
  const before = workspace.hits[WORKER];
  const page = await workspace.page({ fixture: "letter" });
  const again = await page.evaluate(async () => [workspace.workerSrc(), await workspace.loadWorkerUrl("/elsewhere.mjs")]);
  assert.match(again[0], /^blob:/);
  assert.equal(again[1], again[0], "a second load answers the address already made");
  await page.evaluate(() => workspace.open("/fixtures/landscape.pdf"));
  assert.equal(workspace.hits[WORKER] - before, 1);
  assert.deepEqual(page.errors, []);
});

test("a worker script that cannot be fetched fails every open with the same text", async () => {
  const page = await workspace.page({ query: "?base=/nowhere/" });
  for (let attempt = 0; attempt < 2; attempt++) {
    await assert.rejects(page.evaluate(() => workspace.open("/fixtures/letter.pdf")), /Could not load the bundled PDF worker\./);
  }
  assert.equal((await state(page)).open, false);
  assert.ok(page.errors.some((e) => e.startsWith("404 ") && e.endsWith("/nowhere/pdf.worker.min.mjs")), page.errors.join("\n"));
});

test("pages are shown at the preview scale in their own rotation", async () => {
  const cases = [
    {
      fixture: "letter", viewport: [887.4, 1148.4, 0], canvas: { width: 888, height: 1149, cssWidth: "887.4px", cssHeight: "1148.4px" },
      ink: [10, 1140], paper: [10, 10],
    },
    {
      fixture: "landscape", viewport: [900, (595 * 900) / 842, 0], canvas: { width: 900, height: 636, cssWidth: "900px", cssHeight: `${(595 * 900) / 842}px` },
      ink: [10, 630], paper: [10, 10],
    },
    // Turned a quarter: the mark at the page's lower left corner shows at the upper left.
    {
      fixture: "turned", viewport: [900, (612 * 900) / 792, 90], canvas: { width: 900, height: 696, cssWidth: "900px", cssHeight: `${(612 * 900) / 792}px` },
      ink: [10, 10], paper: [10, 690],
    },
  ];
  for (const c of cases) {
    const page = await workspace.page({ fixture: c.fixture });
    const { viewport, page: shown } = await state(page);
    near(viewport.width, c.viewport[0], `${c.fixture} width`);
    near(viewport.height, c.viewport[1], `${c.fixture} height`);
    assert.equal(viewport.rotation, c.viewport[2]);
    const shape = await canvasShape(page);
    assert.equal(shape.width, c.canvas.width, c.fixture);
    assert.equal(shape.height, c.canvas.height, c.fixture);
    near(parseFloat(shape.cssWidth), parseFloat(c.canvas.cssWidth), `${c.fixture} css width`, 1e-3);
    near(parseFloat(shape.cssHeight), parseFloat(c.canvas.cssHeight), `${c.fixture} css height`, 1e-3);
    assert.ok(isInk(await pixel(page, ...c.ink)), `${c.fixture}: mark drawn`);
    assert.ok(isPaper(await pixel(page, ...c.paper)), `${c.fixture}: paper white`);
    assert.equal(shown, 1);
    assert.deepEqual(page.errors, []);
  }
});

test("at 100 % the canvas is displayed at the page's exact size in CSS pixels", async () => {
  const page = await workspace.page({ fixture: "letter" });
  await page.selectOption("#zoom", "100");
  const box = await page.locator("#pdfCanvas").boundingBox();
  near(box.width, 887.4, "displayed width", 0.01);
  near(box.height, 1148.4, "displayed height", 0.01);
});

test("JBIG2 and JPEG 2000 images are decoded by the packaged decoder modules", async () => {
  // The image's black square, in editor space of the letter page at scale 1.45.
  const [x, y, w] = IMAGE_PLACE;
  const left = x * 1.45, top = (792 - y - w) * 1.45, cell = (w / 16) * 1.45;
  for (const [fixture, decoder] of [["jbig2", DECODERS[0]], ["jpx", DECODERS[1]]]) {
    const before = workspace.hits[decoder];
    const page = await workspace.page({ fixture });
    const square = await pixel(page, Math.round(left + 8 * cell), Math.round(top + 8 * cell));
    const margin = await pixel(page, Math.round(left + 2 * cell), Math.round(top + 8 * cell));
    const below = await pixel(page, Math.round(left + 8 * cell), Math.round(top + 14 * cell));
    assert.ok(isInk(square), `${fixture}: square drawn (${square})`);
    assert.ok(isPaper(margin) && isPaper(below), `${fixture}: image white outside the square`);
    assert.equal(workspace.hits[decoder] - before, 1, `${fixture}: ${decoder} loaded`);
    assert.deepEqual(page.errors, []);
  }
  for (const fallback of FALLBACKS) assert.equal(workspace.hits[fallback], 0, `${fallback} never needed`);
});

test("fonts that the file does not carry come from the packaged font data and character maps", async () => {
  const page = await workspace.page({ fixture: "fonts", stamps: [record(1, 0, 900, 300)] });
  for (const path of FONT_DATA) assert.equal(workspace.hits[path], 1, path);
  // Ink on the line of dingbats, between the baseline and the size above it.
  const [x, y, size] = FONT_MARK;
  const ink = await page.evaluate(([left, top, width, height]) => {
    const { data } = document.getElementById("pdfCanvas").getContext("2d").getImageData(left, top, width, height);
    let dark = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i] < 60) dark++;
    return dark;
  }, [x * 1.45, (792 - y - size) * 1.45, 6 * size * 1.45, size * 1.45].map(Math.round));
  assert.ok(ink > 500, `${ink} dark pixels`);
  assert.deepEqual(page.errors, []);
});

test("fit width fills the preview area but stays within 0.1 and 1", async () => {
  const page = await workspace.page({ viewport: { width: 800, height: 900 } });
  // Nothing to fit before a page has been rendered.
  await page.evaluate(() => workspace.applyZoom());
  assert.equal(await page.evaluate(() => document.getElementById("sheet").style.zoom), "");
  await page.evaluate(() => workspace.open("/fixtures/letter.pdf"));
  // At most 900 px wide the preview area has 23 px of padding on either side.
  const inner = (await page.evaluate(() => document.getElementById("viewport").clientWidth)) - 46;
  near((await state(page)).zoom, inner / 887.4, "fit in 800 px");

  await page.setViewportSize({ width: 1360, height: 900 });
  await page.waitForFunction(() => workspace.documentState.zoom === 1);
  assert.equal(await page.evaluate(() => document.getElementById("sheet").style.zoom), "1");

  await page.evaluate(() => { document.getElementById("viewport").style.width = "120px"; });
  await page.waitForFunction(() => workspace.documentState.zoom === 0.1);
  assert.equal(await page.evaluate(() => document.getElementById("sheet").style.zoom), "0.1");
});

test("the fixed zooms scale the rendered page without rendering it again", async () => {
  const page = await workspace.page({ fixture: "letter" });
  // A dot painted into the canvas by hand survives the zoom only when the page is not redrawn.
  await page.evaluate(() => {
    const ctx = document.getElementById("pdfCanvas").getContext("2d");
    ctx.fillStyle = "#ff0000";
    ctx.fillRect(400, 400, 2, 2);
  });
  for (const [choice, factor] of [["65", 0.65], ["80", 0.8], ["100", 1], ["125", 1.25], ["150", 1.5]]) {
    await page.selectOption("#zoom", choice);
    assert.equal((await state(page)).zoom, factor);
    assert.equal(await page.evaluate(() => document.getElementById("sheet").style.zoom), String(factor));
  }
  assert.deepEqual(await pixel(page, 400, 400), [255, 0, 0, 255]);
  assert.deepEqual(await canvasShape(page), { width: 888, height: 1149, cssWidth: "887.4px", cssHeight: "1148.4px" });
  const box = await page.locator("#pdfCanvas").boundingBox();
  near(box.width, 887.4 * 1.5, "displayed width at 150 %", 0.01);
  // The stamp stays on the same spot of the page.
  const stamp = await page.locator("#stamp").boundingBox();
  near(stamp.x - box.x, 35 * 1.5, "stamp left at 150 %", 0.01);
  near(stamp.y - box.y, 50 * 1.5, "stamp top at 150 %", 0.01);
});

test("page changes select the first stamp of the new page in list order", async () => {
  const stamps = [record(1, 35, 50, 460), record(3, 100, 600, 300), record(3, 100, 10, 300)];
  const page = await workspace.page({ fixture: "letter", stamps });
  const readouts = () => page.evaluate(() => [document.getElementById("pages").textContent, document.getElementById("pageInfo").textContent]);
  assert.deepEqual(await readouts(), ["1 / 3", "Page 1"]);
  const steps = [
    [1, 2, -1], [1, 3, 1], [1, 3, 1], [-1, 2, -1], [-1, 1, 0], [-1, 1, 0],
  ];
  for (const [step, shown, selected] of steps) {
    await page.evaluate((s) => workspace.changePage(s), step);
    const s = await state(page);
    assert.deepEqual([s.page, s.selectedIndex, s.busy], [shown, selected, false], `step ${step} to page ${shown}`);
    assert.deepEqual(await readouts(), [`${shown} / 3`, `Page ${shown}`]);
  }
  await page.click("#next");
  await page.waitForFunction(() => workspace.documentState.page === 2 && !workspace.documentState.busy);

  // While busy a page change does nothing.
  await page.evaluate(async () => {
    workspace.setBusy(true);
    await workspace.changePage(1);
    await workspace.changePage(-1);
    workspace.setBusy(false);
  });
  assert.equal((await state(page)).page, 2);
  assert.deepEqual(page.errors, []);
});

test("a page that fails to render is reported and leaves the new page number", async () => {
  const page = await workspace.page({ fixture: "letter" });
  await page.evaluate(() => {
    workspace.documentState.pdfDocument.getPage = () => Promise.reject(new Error("page tree damaged"));
  });
  await page.evaluate(() => workspace.changePage(1));
  const s = await state(page);
  assert.deepEqual([s.page, s.selectedIndex, s.busy], [2, -1, false]);
  assert.equal(await page.textContent("#status"), "Preview failed: page tree damaged");
  assert.equal(await page.textContent("#pages"), "1 / 3");
  assert.equal(await page.isDisabled("#prev"), false);
});

test("no password is ever given: a document that needs one does not open", async () => {
  const page = await workspace.page({ fixture: "ownerOnly" });
  assert.equal((await state(page)).pageCount, 1, "an empty user password opens without asking");
  const reason = await page.evaluate(() => workspace.open("/fixtures/locked.pdf").then(() => "opened", (e) => e.message));
  assert.equal(reason, "No password given");
});
