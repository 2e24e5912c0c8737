// The renderer's own page viewport, checked against the editor-space rules on small real PDFs
// whose page dictionaries are written by hand.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { PDFDocument, PDFName } from "pdf-lib";
import * as pdfjs from "pdfjs-dist/legacy/build/pdf.mjs";
import { previewViewport, stampHeight, stampPdfPlacement } from "../../editor/stamp-record.js";

const FIRST = { version: 1, page: 1, x: 35, y: 50, w: 460 };
const LETTER = [0, 0, 612, 792];

// A one-page PDF: `page` entries on the page itself (null removes one), `tree` entries on the
// root of the page tree, from which a page inherits.
async function onePagePdf({ page = {}, tree = {} } = {}) {
  const doc = await PDFDocument.create();
  const node = doc.addPage([612, 792]).node;
  const set = (dict, entries) => {
    for (const [key, value] of Object.entries(entries)) {
      if (value === null) dict.delete(PDFName.of(key));
      else dict.set(PDFName.of(key), doc.context.obj(value));
    }
  };
  set(node, page);
  set(doc.catalog.Pages(), tree);
  return doc.save();
}

const opened = [];
after(() => Promise.all(opened.map((task) => task.destroy())));

async function rendererPage(bytes) {
  const task = pdfjs.getDocument({ data: bytes.slice(), verbosity: 0 });
  opened.push(task);
  return (await task.promise).getPage(1);
}

// Values the renderer computes in another order differ in the last bits (900.0000000000001).
function near(actual, expected, what, tolerance = 1e-12 * Math.max(1, Math.abs(expected))) {
  assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual} is not ${expected}`);
}

// What the rules say for view box [X0 Y0 X1 Y1], rotation R, user unit u and scale s.
function expectedViewport([X0, Y0, X1, Y1], R, u, s) {
  const r = s * u;
  const turned = R === 90 || R === 270;
  const transform = {
    0: [r, 0, 0, -r, -r * X0, r * Y1],
    90: [0, r, r, 0, -r * Y0, -r * X0],
    180: [-r, 0, 0, r, r * X1, -r * Y0],
    270: [0, -r, -r, 0, r * Y1, r * X1],
  }[R];
  const toPdf = (ex, ey) => ({
    0: [X0 + ex / r, Y1 - ey / r],
    90: [X0 + ey / r, Y0 + ex / r],
    180: [X1 - ex / r, Y0 + ey / r],
    270: [X1 - ey / r, Y1 - ex / r],
  }[R]);
  const w = (X1 - X0) * r;
  const h = (Y1 - Y0) * r;
  return { r, scale: s, rotation: R, width: turned ? h : w, height: turned ? w : h, transform, toPdf };
}

function assertFollowsRules(viewport, box, R, u, s, what) {
  const expected = expectedViewport(box, R, u, s);
  near(viewport.scale, s, `${what} scale`);
  assert.equal(viewport.rotation, R, `${what} rotation`);
  near(viewport.width, expected.width, `${what} width`);
  near(viewport.height, expected.height, `${what} height`);
  viewport.transform.forEach((v, i) => near(v, expected.transform[i], `${what} transform[${i}]`));
  for (const [ex, ey] of [[0, 0], [35, 231.5], [viewport.width, viewport.height]]) {
    const [X, Y] = viewport.convertToPdfPoint(ex, ey);
    const [eX, eY] = expected.toPdf(ex, ey);
    near(X, eX, `${what} X of (${ex}, ${ey})`);
    near(Y, eY, `${what} Y of (${ex}, ${ey})`);
  }
  const placement = stampPdfPlacement(FIRST, viewport);
  const [aX, aY] = expected.toPdf(FIRST.x, FIRST.y + stampHeight(FIRST.w));
  near(placement.x, aX, `${what} anchor X`);
  near(placement.y, aY, `${what} anchor Y`);
  near(placement.width, FIRST.w / expected.r, `${what} stamp width`);
  near(placement.height, stampHeight(FIRST.w) / expected.r, `${what} stamp height`);
  assert.equal(placement.rotation, R, `${what} stamp rotation`);
}

// Each case: page dictionary, then the view box, rotation, user unit and preview scale that the
// rules give for it.
const CASES = [
  ["US Letter", {}, LETTER, 0, 1, 1.45],
  ["Rotate 90", { page: { Rotate: 90 } }, LETTER, 90, 1, 900 / 792],
  ["Rotate 180", { page: { Rotate: 180 } }, LETTER, 180, 1, 1.45],
  ["Rotate 270", { page: { Rotate: 270 } }, LETTER, 270, 1, 900 / 792],
  ["UserUnit 2", { page: { UserUnit: 2 } }, LETTER, 0, 2, 900 / 1224],
  ["offset MediaBox", { page: { MediaBox: [10, 20, 622, 812] } }, [10, 20, 622, 812], 0, 1, 1.45],
  ["reversed MediaBox", { page: { MediaBox: [622, 812, 10, 20] } }, [10, 20, 622, 812], 0, 1, 1.45],
  ["CropBox inside", { page: { CropBox: [0, 0, 300, 300] } }, [0, 0, 300, 300], 0, 1, 1.45],
  ["CropBox overlapping", { page: { CropBox: [300, 400, 900, 1000] } }, [300, 400, 612, 792], 0, 1, 1.45],
  ["CropBox outside", { page: { CropBox: [700, 0, 900, 300] } }, LETTER, 0, 1, 1.45],
  ["Rotate 45", { page: { Rotate: 45 } }, LETTER, 0, 1, 1.45],
  ["Rotate -90", { page: { Rotate: -90 } }, LETTER, 270, 1, 900 / 792],
  ["Rotate 450", { page: { Rotate: 450 } }, LETTER, 90, 1, 900 / 792],
  ["UserUnit 0", { page: { UserUnit: 0 } }, LETTER, 0, 1, 1.45],
  ["UserUnit on an ancestor only", { tree: { UserUnit: 2 } }, LETTER, 0, 1, 1.45],
  ["Rotate on an ancestor", { tree: { Rotate: 90 } }, LETTER, 90, 1, 900 / 792],
  ["MediaBox on an ancestor", { page: { MediaBox: null }, tree: { MediaBox: [0, 0, 300, 400] } }, [0, 0, 300, 400], 0, 1, 1.45],
  ["no MediaBox anywhere", { page: { MediaBox: null } }, LETTER, 0, 1, 1.45],
  ["MediaBox of zero width", { page: { MediaBox: [100, 0, 100, 400] } }, LETTER, 0, 1, 1.45],
  ["MediaBox of three numbers", { page: { MediaBox: [0, 0, 300] } }, LETTER, 0, 1, 1.45],
  ["MediaBox with a name", { page: { MediaBox: [0, 0, 300, "Top"] } }, LETTER, 0, 1, 1.45],
  ["CropBox of zero height on an A4 MediaBox", { page: { MediaBox: [0, 0, 595, 842], CropBox: [0, 0, 595, 0] } },
    [0, 0, 595, 842], 0, 1, 1.45],
  ["Rotate as a name", { page: { Rotate: "R90" } }, LETTER, 0, 1, 1.45],
];

test("the renderer's page viewport at the preview scale follows the editor-space rules", async () => {
  for (const [what, dictionary, box, R, u, s] of CASES) {
    const viewport = previewViewport(await rendererPage(await onePagePdf(dictionary)));
    assertFollowsRules(viewport, box, R, u, s, what);
  }
});

test("the worked examples place the first stamp where the preview shows it", async () => {
  const examples = [
    // dictionary, scale, editor page, anchor, size, rotation, tolerance: values given in full
    // are compared closely, rounded ones within half their last decimal.
    [{}, 1.45, [887.4, 1148.4], [24.137931034482758, 632.3363666188937], [317.2413793103448, 125.18087476041649], 0, 1e-9],
    [{ page: { Rotate: 90 } }, 900 / 792, [900, 695.455], [203.731, 30.8], [404.8, 159.731], 90, 5e-4],
    [{ page: { Rotate: 180 } }, 1.45, [887.4, 1148.4], [587.862, 159.664], [317.241, 125.181], 180, 5e-4],
    [{ page: { Rotate: 270 } }, 900 / 792, [900, 695.455], [408.269, 761.2], [404.8, 159.731], 270, 5e-4],
    [{ page: { UserUnit: 2 } }, 900 / 1224, [900, 1164.706], [23.8, 634.572], [312.8, 123.428], 0, 5e-4],
    [{ page: { MediaBox: [10, 20, 622, 812] } }, 1.45, [887.4, 1148.4], [34.138, 652.336], [317.241, 125.181], 0, 5e-4],
    [{ page: { CropBox: [0, 0, 300, 300] } }, 1.45, [435, 435], [24.138, 140.336], [317.241, 125.181], 0, 5e-4],
  ];
  for (const [dictionary, scale, [width, height], [x, y], [w, h], rotation, tolerance] of examples) {
    const what = JSON.stringify(dictionary);
    const viewport = previewViewport(await rendererPage(await onePagePdf(dictionary)));
    near(viewport.scale, scale, `${what} scale`);
    near(viewport.width, width, `${what} width`, tolerance);
    near(viewport.height, height, `${what} height`, tolerance);
    const placement = stampPdfPlacement(FIRST, viewport);
    near(placement.x, x, `${what} anchor X`, tolerance);
    near(placement.y, y, `${what} anchor Y`, tolerance);
    near(placement.width, w, `${what} width`, tolerance);
    near(placement.height, h, `${what} height`, tolerance);
    assert.equal(placement.rotation, rotation, `${what} rotation`);
  }
});
