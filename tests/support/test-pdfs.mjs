// Small PDFs for the workspace's browser tests: pages of given sizes and rotations with a black
// mark at a known place, and pages that draw one image stored in a JBIG2 or JPEG 2000 stream.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PDFDocument, PDFName, PDFNumber, PDFString } from "pdf-lib";

// A filled black rectangle in PDF user space: x, y, width, height.
export const MARK = [0, 0, 100, 50];

/*
 * Each page spec may give: size ([width, height], default US Letter), rotate, and image
 * ({ data, filter, width, height, colorSpace, bitsPerComponent }): an image XObject stored as
 * given, drawn over the rectangle `image.place` ([x, y, width, height]). Every page carries MARK.
 */
export async function workspacePdf(pages) {
  const pdf = await PDFDocument.create();
  for (const spec of pages) {
    const page = pdf.addPage(spec.size ?? [612, 792]);
    if (spec.rotate !== undefined) page.node.set(PDFName.of("Rotate"), PDFNumber.of(spec.rotate));
    let content = `0 g ${MARK.join(" ")} re f\n`;
    if (spec.image) {
      const { data, filter, width, height, colorSpace, bitsPerComponent, place } = spec.image;
      const dict = { Type: "XObject", Subtype: "Image", Width: width, Height: height, Filter: filter };
      if (colorSpace) dict.ColorSpace = colorSpace;
      if (bitsPerComponent) dict.BitsPerComponent = bitsPerComponent;
      const ref = pdf.context.register(pdf.context.stream(data, dict));
      const name = page.node.newXObject("Im", ref);
      const [x, y, w, h] = place;
      content += `q ${w} 0 0 ${h} ${x} ${y} cm ${name} Do Q\n`;
    }
    page.node.set(PDFName.of("Contents"), pdf.context.register(pdf.context.flateStream(content)));
  }
  return pdf.save();
}

// The test images: 16 x 16 pixels, white with a black 8 x 8 square from column and row 4 on.
export const IMAGE_SIZE = 16;
const SQUARE = [4, 12];

class BitWriter {
  bytes = [];
  bit = 0;
  write(bits) {
    for (const b of bits) {
      if (this.bit === 0) this.bytes.push(0);
      if (b === "1") this.bytes[this.bytes.length - 1] |= 0x80 >> this.bit;
      this.bit = (this.bit + 1) & 7;
    }
  }
}

// The square as two-dimensional (T.6) coded rows. Against a reference row of the same colours a
// row is one vertical-0 code per colour change; the first square row is a horizontal-mode code
// (white run 4, black run 8) and then vertical-0; the first row below the square passes over
// the reference row's square (pass mode) and then ends at vertical-0.
function squareMmr() {
  const writer = new BitWriter();
  const V0 = "1", PASS = "0001", HORIZONTAL = "001", WHITE_4 = "1011", BLACK_8 = "000101";
  const END_OF_BLOCK = "000000000001000000000001";
  for (let row = 0; row < IMAGE_SIZE; row++) {
    if (row === SQUARE[0]) writer.write(HORIZONTAL + WHITE_4 + BLACK_8 + V0);
    else if (row > SQUARE[0] && row < SQUARE[1]) writer.write(V0 + V0 + V0);
    else if (row === SQUARE[1]) writer.write(PASS + V0);
    else writer.write(V0);
  }
  writer.write(END_OF_BLOCK);
  return writer.bytes;
}

const u32 = (n) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
const segment = (number, type, data) => [...u32(number), type, 0x00, 1, ...u32(data.length), ...data];

// An embedded JBIG2 stream as PDF holds it (no file header, no end-of-page segment): page
// information, then one immediate lossless generic region coded with MMR.
export function squareJbig2() {
  const size = [...u32(IMAGE_SIZE), ...u32(IMAGE_SIZE)];
  const pageInfo = [...size, ...u32(0), ...u32(0), 0x00, 0x00, 0x00];
  const region = [...size, ...u32(0), ...u32(0), 0x00, 0x01, ...squareMmr()];
  return new Uint8Array([...segment(0, 48, pageInfo), ...segment(1, 38, region)]);
}

// The same square as a JPEG 2000 file, encoded by OpenJPEG's opj_compress from a grey PGM
// (two resolution levels: the default six need a larger picture).
export function squareJpx() {
  const dir = mkdtempSync(join(tmpdir(), "marquill-jpx-"));
  try {
    const pixels = new Uint8Array(IMAGE_SIZE * IMAGE_SIZE).fill(255);
    for (let y = SQUARE[0]; y < SQUARE[1]; y++) pixels.fill(0, y * IMAGE_SIZE + SQUARE[0], y * IMAGE_SIZE + SQUARE[1]);
    const header = Buffer.from(`P5\n${IMAGE_SIZE} ${IMAGE_SIZE}\n255\n`, "latin1");
    writeFileSync(join(dir, "square.pgm"), Buffer.concat([header, pixels]));
    const result = spawnSync("opj_compress", ["-n", "2", "-i", join(dir, "square.pgm"), "-o", join(dir, "square.jp2")]);
    if (result.status !== 0) throw new Error(`opj_compress failed: ${result.stderr}`);
    return new Uint8Array(readFileSync(join(dir, "square.jp2")));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Where the image pages draw their image, in user space of a US Letter page.
export const IMAGE_PLACE = [200, 300, 320, 320];

export function imagePdf(kind) {
  const image = kind === "jbig2"
    ? { data: squareJbig2(), filter: "JBIG2Decode", colorSpace: "DeviceGray", bitsPerComponent: 1 }
    : { data: squareJpx(), filter: "JPXDecode" };
  return workspacePdf([{ image: { ...image, width: IMAGE_SIZE, height: IMAGE_SIZE, place: IMAGE_PLACE } }]);
}

// A page of text in two fonts that the file does not carry: ZapfDingbats, which the renderer
// takes from its standard font data, and a Japanese CID font in the predefined CMap
// UniJIS-UCS2-H, which it reads from its packed character maps. FONT_MARK is the start, on the
// baseline, and the size of the line of dingbats in user space.
export const FONT_MARK = [72, 650, 48];

export async function fontsPdf() {
  const pdf = await PDFDocument.create();
  const page = pdf.addPage([612, 792]);
  const { context } = pdf;
  const dingbats = context.register(context.obj({ Type: "Font", Subtype: "Type1", BaseFont: "ZapfDingbats" }));
  const descendant = context.register(context.obj({
    Type: "Font", Subtype: "CIDFontType0", BaseFont: "KozMinPr6N-Regular",
    CIDSystemInfo: { Registry: PDFString.of("Adobe"), Ordering: PDFString.of("Japan1"), Supplement: 6 },
    FontDescriptor: context.register(context.obj({
      Type: "FontDescriptor", FontName: "KozMinPr6N-Regular", Flags: 4, FontBBox: [0, -120, 1000, 880],
      ItalicAngle: 0, Ascent: 880, Descent: -120, CapHeight: 740, StemV: 80,
    })),
  }));
  const japanese = context.register(context.obj({
    Type: "Font", Subtype: "Type0", BaseFont: "KozMinPr6N-Regular", Encoding: "UniJIS-UCS2-H", DescendantFonts: [descendant],
  }));
  page.node.setFontDictionary(PDFName.of("F1"), dingbats);
  page.node.setFontDictionary(PDFName.of("F2"), japanese);
  // 6 is a heavy cross in ZapfDingbats; then the UCS-2 code units of U+65E5 U+672C.
  const [x, y, size] = FONT_MARK;
  const content = `BT /F1 ${size} Tf ${x} ${y} Td (666666) Tj ET BT /F2 48 Tf 72 550 Td <65E5672C> Tj ET\n`;
  page.node.set(PDFName.of("Contents"), context.register(context.flateStream(content)));
  return pdf.save();
}
