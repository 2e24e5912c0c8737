import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { inflateSync } from "node:zlib";
import { openStampedPdfPage, stampRecord as stamp } from "../support/stamped-pdf-page.mjs";
import {
  encryptPdf, fileDictEntries, inkBox, isStampInk, makePdf, objectValue, pageContents, pdfObjects,
  qpdfCheck, renderPage, streamData,
} from "../support/pdf-tools.mjs";
import { encodeStampTag, stampHeight } from "../../editor/stamp-record.js";

let driver;
let write;
let writeOk;
before(async () => {
  driver = await openStampedPdfPage();
  ({ write, writeOk } = driver);
});
after(() => driver.close());


const keys = (bytes, ref) => fileDictEntries(bytes, ref).map(([key]) => key);
const text = (buffer) => buffer.toString("latin1");
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

// A stamp stream as the file holds it: its dictionary keys in file order, its tag's value text,
// its decoded lines, and the image it paints (looked up in the page's resources).
function stampStream(bytes, objects, pageRef, ref) {
  const lines = text(streamData(bytes, ref)).split("\n");
  const name = /^\/(Image-\d{1,10}) Do$/.exec(lines[5])?.[1];
  assert.ok(name, `line 6 paints an image: ${lines[5]}`);
  const imageRef = objectValue(objects[pageRef])["/Resources"]["/XObject"][`/${name}`];
  return {
    keys: keys(bytes, ref),
    tag: Object.fromEntries(fileDictEntries(bytes, ref))["/QARNStampV1"],
    record: JSON.parse(objectValue(objects[ref])["/QARNStampV1"].replace(/^u:/, "")),
    lines,
    name,
    imageRef,
  };
}

test("stamps land where the preview showed them on every page geometry", async (t) => {
  const geometries = [
    { name: "upright page", page: {} },
    { name: "quarter turn", page: { rotate: 90 } },
    { name: "half turn", page: { rotate: 180 } },
    { name: "three quarter turn", page: { rotate: 270 } },
    { name: "user unit 2", page: { userUnit: 2 } },
    { name: "offset media box", page: { mediaBox: [10, 20, 622, 812] } },
    { name: "crop box", page: { cropBox: [50, 100, 350, 400] } },
  ];
  const base = await makePdf({ pages: geometries.map((g) => g.page) });
  assert.ok(qpdfCheck(base).ok);
  const records = geometries.map((g, i) => (g.page.cropBox ? stamp(i + 1, "Crop", 40, 60, 300) : stamp(i + 1)));
  const bytes = await writeOk(base, records);
  const objects = pdfObjects(bytes);
  const before = pageContents(base);
  const after = pageContents(bytes);
  const viewports = await driver.call("previewPages", driver.toBase64(base));
  const picture = await driver.call("stampPicture", records[0].values);
  const streams = [];

  for (const [i, { name }] of geometries.entries()) {
    await t.test(name, () => {
      const [q, own, Q, stampRef, ...rest] = after[i].contents;
      assert.deepEqual([own, rest], [before[i].contents[0], []], "wrapped earlier content, then the stamp");
      assert.equal(text(streamData(bytes, q)), "q\n");
      assert.equal(text(streamData(bytes, Q)), "Q\n");
      const s = stampStream(bytes, objects, after[i].object, stampRef);
      streams.push(s);
      assert.deepEqual(s.keys, ["/Filter", "/QARNStampV1", "/Length"]);
      assert.equal(s.tag, encodeStampTag(records[i]).toString());
      assert.match(s.tag, /^<FEFF(?:[0-9A-F]{4})+>$/);
      assert.equal(JSON.stringify(s.record), JSON.stringify(records[i]));
      assert.equal(s.lines.length, 8);
      assert.deepEqual([s.lines[0], s.lines[4], s.lines[6], s.lines[7]], ["q", "1 0 0 1 0 0 cm", "Q", ""]);

      // Ink of the stamp picture, mapped into the previewed rectangle, as fractions of the page.
      const { x, y, w } = records[i];
      const h = stampHeight(w);
      const viewport = viewports[i];
      const expected = {
        x0: (x + (picture.ink.x0 * w) / 1997) / viewport.width,
        x1: (x + (picture.ink.x1 * w) / 1997) / viewport.width,
        y0: (y + (picture.ink.y0 * h) / 788) / viewport.height,
        y1: (y + (picture.ink.y1 * h) / 788) / viewport.height,
      };
      const rendered = renderPage(bytes, i + 1, 100);
      const box = inkBox(rendered, isStampInk);
      assert.ok(box, "the stamp's ink shows");
      for (const side of ["x0", "x1"]) assert.ok(Math.abs(box[side] - expected[side] * rendered.width) <= 2, `${side}: ${box[side]} vs ${expected[side] * rendered.width}`);
      for (const side of ["y0", "y1"]) assert.ok(Math.abs(box[side] - expected[side] * rendered.height) <= 2, `${side}: ${box[side]} vs ${expected[side] * rendered.height}`);
    });
  }

  await t.test("the exact lines of the upright page, the quarter turn and the user unit page", () => {
    const middle = (s) => s.lines.slice(1, 4);
    assert.deepEqual(middle(streams[0]), [
      "1 0 0 1 24.137931034482758 632.3363666188937 cm",
      "1 0 0 1 0 0 cm",
      "317.2413793103448 0 0 125.18087476041649 0 0 cm",
    ]);
    assert.deepEqual(middle(streams[1]), [
      "1 0 0 1 203.7307961942914 30.799999999999994 cm",
      "0.00000000000000006123233995736766 1 -1 0.00000000000000006123233995736766 0 0 cm",
      "404.79999999999995 0 0 159.7307961942914 0 0 cm",
    ]);
    assert.deepEqual(middle(streams[4]), [
      "1 0 0 1 23.799999999999997 634.5716574862292 cm",
      "1 0 0 1 0 0 cm",
      "312.79999999999995 0 0 123.42834251377064 0 0 cm",
    ]);
  });

  await t.test("each stamp is one image of the canvas's own samples with its soft mask", () => {
    const s = streams[0];
    const imageEntries = fileDictEntries(bytes, s.imageRef);
    assert.deepEqual(imageEntries.map(([key]) => key), [
      "/Type", "/Subtype", "/BitsPerComponent", "/Width", "/Height", "/ColorSpace", "/SMask", "/Filter", "/Length",
    ]);
    assert.deepEqual(imageEntries.slice(0, 6).map(([, v]) => v), ["/XObject", "/Image", "8", "1997", "788", "/DeviceRGB"]);
    assert.equal(imageEntries[7][1], "/FlateDecode");
    const maskRef = imageEntries[6][1];
    const maskEntries = fileDictEntries(bytes, maskRef);
    assert.deepEqual(maskEntries.slice(0, -1), [
      ["/Type", "/XObject"], ["/Subtype", "/Image"], ["/Height", "788"], ["/Width", "1997"],
      ["/BitsPerComponent", "8"], ["/ColorSpace", "/DeviceGray"], ["/Decode", "[ 0 1 ]"], ["/Filter", "/FlateDecode"],
    ]);
    assert.equal(maskEntries.at(-1)[0], "/Length");
    // zlib format without a predictor: Node's inflate gives back exactly the canvas's samples.
    const rgb = inflateSync(streamData(bytes, s.imageRef, { raw: true }));
    const alpha = inflateSync(streamData(bytes, maskRef, { raw: true }));
    assert.equal(rgb.length, 1997 * 788 * 3);
    assert.equal(sha256(rgb), picture.rgb);
    assert.equal(sha256(alpha), picture.alpha);
    const images = new Set(streams.map((x) => x.imageRef));
    assert.equal(images.size, streams.length, "one image per stamp, even for equal values");
  });

  await t.test("an opaque picture needs no soft mask", async () => {
    const { colour, mask } = await driver.call("compressOpaque");
    assert.equal(mask, null);
    const rgb = inflateSync(Buffer.from(colour, "base64"));
    assert.equal(rgb.length, 1997 * 788 * 3);
    assert.ok(rgb.every((v) => v === 255));
  });
});

test("pages are prepared once, share the two wrappers, and take their stamps in list order", async () => {
  const base = await makePdf({
    pages: [
      { contents: "0 g 0 0 5 5 re f\n", sharedResources: true },
      { sharedResources: true },
      { contents: ["0 g 0 0 5 5 re f\n", "0 g 10 10 5 5 re f\n"] },
      { contents: null },
    ],
  });
  const records = [stamp(3, "Same"), stamp(1, "First"), stamp(3, "Same"), stamp(4, "Empty page")];
  const bytes = await writeOk(base, records);
  const objects = pdfObjects(bytes);
  const before = pageContents(base);
  const [p1, p2, p3, p4] = pageContents(bytes);
  const [q, , Q] = p1.contents;
  assert.deepEqual(p1.contents.slice(0, 3), [q, before[0].contents[0], Q]);
  assert.deepEqual(p3.contents.slice(0, 4), [q, ...before[2].contents, Q], "the same two wrappers");
  assert.deepEqual(fileDictEntries(bytes, q).map(([k]) => k), ["/Filter", "/Length"]);
  assert.equal(text(streamData(bytes, q)), "q\n");
  assert.equal(text(streamData(bytes, Q)), "Q\n");

  const stampsOf = (p, from) => p.contents.slice(from).map((ref) => stampStream(bytes, objects, p.object, ref));
  const s1 = stampsOf(p1, 3);
  const s3 = stampsOf(p3, 4);
  const s4 = stampsOf(p4, 0);
  assert.deepEqual([s1, s3, s4].map((list) => list.map((s) => JSON.stringify(s.record))), [
    [JSON.stringify(records[1])],
    [JSON.stringify(records[0]), JSON.stringify(records[2])],
    [JSON.stringify(records[3])],
  ], "a page without /Contents holds only its stamp; page 3's stamps follow the list order");

  const images = [...s1, ...s3, ...s4].map((s) => s.imageRef);
  const masks = images.map((ref) => objectValue(objects[ref])["/SMask"]);
  assert.equal(new Set(images).size, 4, "equal values still get an image each");
  assert.equal(new Set(masks).size, 4);
  assert.notEqual(s3[0].name, s3[1].name);

  // Prepared pages hold their resources and annotations directly; resources that two pages
  // shared stay shared, so page 2 lists page 1's image although it has no stamp.
  const page1 = objectValue(objects[p1.object]);
  assert.equal(typeof page1["/Resources"], "object");
  assert.deepEqual(page1["/Annots"], []);
  for (const key of ["/Font", "/XObject", "/ExtGState"]) assert.equal(typeof page1["/Resources"][key], "object");
  const page2 = objectValue(objects[p2.object]);
  assert.deepEqual(p2.contents, before[1].contents);
  assert.deepEqual(page2, objectValue(pdfObjects(base)[p2.object]), "the unstamped page is written unchanged");
  assert.ok(objectValue(objects[page2["/Resources"]])["/XObject"][`/${s1[0].name}`]);
});

test("pages that share one content-stream array show only their own stamps", async () => {
  const base = await makePdf({
    pages: [{ sharedContents: true, sharedResources: true }, { sharedContents: true, sharedResources: true }, { sharedContents: true }],
  });
  const before = pageContents(base);
  const input = pdfObjects(base);
  const shared = objectValue(input[before[0].object])["/Contents"];
  const bytes = await writeOk(base, [stamp(1, "First"), stamp(3, "Third")]);
  const objects = pdfObjects(bytes);
  const [p1, p2, p3] = pageContents(bytes);
  const [q, , Q] = p1.contents;
  assert.deepEqual(p1.contents.slice(0, 3), [q, before[0].contents[0], Q]);
  assert.deepEqual(p3.contents.slice(0, 3), [q, before[0].contents[0], Q], "wrapped once, not once per sharing page");
  const approvers = (p) => p.contents.slice(3).map((ref) => JSON.parse(objectValue(objects[ref])["/QARNStampV1"].slice(2)).values.approver);
  assert.deepEqual([approvers(p1), approvers(p3)], [["First"], ["Third"]]);
  assert.deepEqual(p2.contents, before[1].contents, "the unstamped page draws what it drew");
  assert.equal(objectValue(objects[p2.object])["/Contents"], shared);
  assert.deepEqual(objectValue(objects[shared]), objectValue(input[shared]));
  assert.equal(inkBox(renderPage(bytes, 2, 50), isStampInk), null, "no stamp on the page in between");
});

test("the document is written whole: %PDF-1.7, object streams, a cross-reference stream", async () => {
  const pages = [{}, ...Array.from({ length: 59 }, () => ({ contents: null }))];
  const info = { Title: "Consent form", Author: "Clinic" };
  const id = ["0123456789ABCDEF0123456789ABCDEF", "FEDCBA9876543210FEDCBA9876543210"];
  const base = await makePdf({ pages, version: "1.4", info, id, form: true });
  assert.ok(qpdfCheck(base).ok);
  const input = pdfObjects(base);

  for (const records of [[], [stamp(1), stamp(60)]]) {
    const bytes = await writeOk(base, records);
    const raw = text(Buffer.from(bytes));
    assert.ok(raw.startsWith("%PDF-1.7\n%\x81\x81\x81\x81\n\n"));
    assert.ok(raw.endsWith("startxref\n" + /startxref\n(\d+)\n%%EOF$/.exec(raw)[1] + "\n%%EOF"));
    assert.doesNotMatch(raw, /\ntrailer\b|\nxref\n/, "no cross-reference table, no trailer dictionary");
    const xrefAt = Number(/startxref\n(\d+)\n%%EOF$/.exec(raw)[1]);
    const xrefNumber = Number(/^(\d+) 0 obj\n/.exec(raw.slice(xrefAt))[1]);
    const xref = Object.fromEntries(fileDictEntries(bytes, `${xrefNumber} 0 R`));
    assert.equal(xref["/Type"], "/XRef");
    assert.equal(xref["/Filter"], "/FlateDecode");
    assert.equal(xref["/DecodeParms"], undefined, "no predictor");
    assert.equal(Number(xref["/Size"]), xrefNumber + 1);
    const packed = [...raw.matchAll(/\/Type \/ObjStm\n\/N (\d+)\n/g)].map((m) => Number(m[1]));
    assert.ok(packed.length >= 2 && packed.every((n) => n <= 50), `object streams of ${packed}`);

    const output = pdfObjects(bytes);
    const trailer = objectValue(output.trailer);
    assert.deepEqual([trailer["/Info"], trailer["/ID"]], [objectValue(input.trailer)["/Info"], objectValue(input.trailer)["/ID"]]);
    assert.deepEqual(objectValue(output[trailer["/Info"]]), objectValue(input[trailer["/Info"]]));
    // The form keeps its stale appearance: value and appearance stream as they were.
    const widget = Object.keys(input).find((ref) => objectValue(input[ref])["/Subtype"] === "/Widget");
    const appearance = objectValue(input[widget])["/AP"]["/N"];
    assert.deepEqual(objectValue(output[widget]), objectValue(input[widget]));
    assert.deepEqual(streamData(bytes, appearance), streamData(base, appearance));
    const field = objectValue(input[widget])["/Parent"];
    assert.deepEqual(objectValue(output[field])["/V"], "u:Value text");

    // Every object comes through under its own number; only the stamps add objects.
    const changed = Object.keys(input).filter((ref) => JSON.stringify(input[ref]) !== JSON.stringify(output[ref]));
    if (records.length === 0) {
      assert.deepEqual(changed, ["trailer"], "an empty stamp list changes nothing but the file's form");
      const added = Object.keys(output).filter((ref) => !(ref in input));
      assert.deepEqual([...new Set(added.map((ref) => objectValue(output[ref])["/Type"]))].sort(), ["/ObjStm", "/XRef"]);
    } else {
      const stamped = [pageContents(base)[0].object, pageContents(base).at(-1).object];
      assert.deepEqual(changed.sort(), [...stamped, "trailer"].sort());
    }
  }

  const bare = await makePdf();
  const trailer = objectValue(pdfObjects(await writeOk(bare, [stamp(1)])).trailer);
  assert.deepEqual([trailer["/Info"], trailer["/ID"]], [undefined, undefined], "no information dictionary or /ID is made up");
});

test("references to objects that the file lacks still lead nowhere: no new object takes their numbers", async () => {
  const plain = Buffer.from(await makePdf()).toString("latin1");
  const size = Number(/\/Size (\d+)/.exec(plain)[1]);
  // Entries of the trailer dictionary, which follows every object: no offset moves.
  const damaged = plain.replace("/Root", `/Encrypt ${size} 0 R\n/Info ${size + 1} 0 R\n/Root`);
  const base = new Uint8Array(Buffer.from(damaged, "latin1"));
  assert.ok(qpdfCheck(base).ok, "a reader takes the references as null: not encrypted");
  const bytes = await writeOk(base, [stamp(1)]);
  const output = pdfObjects(bytes);
  assert.deepEqual([output[`${size} 0 R`], output[`${size + 1} 0 R`]].map(objectValue), [null, null]);
  assert.equal(pageContents(bytes)[0].contents.length, 4, "the stamp is still written");
});

test("a file referring to numbers at or past the readers' limit is stamped within it and opens again", async (t) => {
  const LIMIT = 8388607;
  const plain = Buffer.from(await makePdf()).toString("latin1");
  const cases = [["far past the limit", 2147483647], ["too close below it for the new objects", LIMIT - 3]];
  for (const [name, number] of cases) {
    await t.test(name, async () => {
      const base = new Uint8Array(Buffer.from(plain.replace("/Root", `/Info ${number} 0 R\n/Root`), "latin1"));
      assert.ok(qpdfCheck(base).ok, "a reader takes the reference as null");
      const records = [stamp(1), stamp(1, "Second", 35, 300)];
      const bytes = await writeOk(base, records);
      const output = pdfObjects(bytes);
      // qpdf lists the number referred to as a null object.
      const numbers = Object.keys(output)
        .filter((key) => key !== "trailer" && objectValue(output[key]) !== null)
        .map((key) => Number.parseInt(key, 10));
      assert.ok(Math.max(...numbers) <= LIMIT, `largest object number ${Math.max(...numbers)}`);
      assert.ok(text(Buffer.from(bytes)).includes(`/Info ${number} 0 R`), "the reference still leads nowhere");
      assert.equal((await driver.call("previewPages", driver.toBase64(bytes))).length, 1, "pdf.js opens it");
      assert.deepEqual((await driver.read(bytes)).records, records);
      assert.ok(inkBox(renderPage(bytes, 1), isStampInk), "poppler draws the stamps");
    });
  }
});

test("a failed write returns nothing and leaves its arguments as they were", async (t) => {
  const plain = await makePdf({ pages: [{}, {}] });
  const cases = [
    {
      name: "encrypted document",
      base: encryptPdf(plain),
      records: [stamp(1)],
      error: "Input document to `PDFDocument.load` is encrypted. You can use `PDFDocument.load(..., { ignoreEncryption: true })` if you wish to load the document anyways.",
    },
    { name: "page beyond the page count", base: plain, records: [stamp(1), stamp(3)], error: /./ },
    {
      name: "page that only the renderer counts",
      base: await makePdf({ pages: [{}, { untyped: true }] }),
      records: [stamp(1), stamp(2)],
      error: "Stamp on page 2, but the document has 1 pages",
    },
  ];
  for (const { name, base, records, error } of cases) {
    await t.test(name, async () => {
      const report = await write(base, records);
      assert.equal(report.bytes, undefined);
      if (typeof error === "string") assert.equal(report.error, error);
      else assert.match(report.error, error);
    });
  }
});
