// Writing the stamped PDF: every stamp of the list drawn on its page as an image, by a content
// stream of its own whose dictionary carries the stamp's record.
import { PDFName } from "pdf-lib";
import { loadPdf, savePdf } from "./pdf-io.js";
import { renderStamp } from "./stamp-artwork.js";
import { STAMP_HEIGHT, STAMP_TAG_KEY, STAMP_WIDTH, encodeStampTag, previewViewport, stampPdfPlacement } from "./stamp-record.js";
import { deflate, splitSamples, stampStreamText } from "./stamp-stream.js";

const ascii = new TextEncoder();

// The canvas's own samples go straight into the image: no PNG encoding and decoding on the way,
// and both sample planes are compressed here, so a save never holds a stamp's raw pixels
// beyond its own step.
async function embedCanvasImage(context, canvas) {
  const pixels = canvas.getContext("2d").getImageData(0, 0, STAMP_WIDTH, STAMP_HEIGHT).data;
  const { rgb, alpha, translucent } = splitSamples(pixels);
  const [colour, mask] = await Promise.all([deflate(rgb), translucent ? deflate(alpha) : null]);
  const SMask = translucent ? context.register(context.stream(mask, {
    Type: "XObject",
    Subtype: "Image",
    Height: STAMP_HEIGHT,
    Width: STAMP_WIDTH,
    BitsPerComponent: 8,
    ColorSpace: "DeviceGray",
    Decode: [0, 1],
    Filter: "FlateDecode",
  })) : undefined;
  // pdf-lib appends /Length when it writes a stream, so it comes last in both dictionaries.
  return context.register(context.stream(colour, {
    Type: "XObject",
    Subtype: "Image",
    BitsPerComponent: 8,
    Width: STAMP_WIDTH,
    Height: STAMP_HEIGHT,
    ColorSpace: "DeviceRGB",
    SMask,
    Filter: "FlateDecode",
  }));
}

// Resolves to the bytes of a new PDF in which every record of `stampList` is drawn on its page.
// `baseBytes` is the document as opened (its saved stamps already lifted out) and
// `rendererDocument` pdf.js's document of those same bytes, whose viewports place the stamps
// exactly where the preview showed them. None of the three arguments is changed.
export async function writeStampedPdf(baseBytes, rendererDocument, stampList) {
  const pdf = await loadPdf(baseBytes);
  const { context } = pdf;
  const pages = pdf.getPages();
  // Never attached to the page; renderStamp resizes (and so clears) it for every stamp.
  const canvas = document.createElement("canvas");
  canvas.getContext("2d", { willReadFrequently: true });

  for (const record of stampList) {
    const viewport = previewViewport(await rendererDocument.getPage(record.page));
    const placement = stampPdfPlacement(record, viewport);
    renderStamp(canvas, record.values);
    const image = await embedCanvasImage(context, canvas);

    const page = pages[record.page - 1];
    if (!page) throw new Error(`Stamp on page ${record.page}, but the document has ${pages.length} pages`);
    // The first name lookup prepares the page (once per page and load): its earlier content
    // wrapped in the shared q/Q streams, resources and annotations set directly on the page.
    const name = page.node.newXObject("Image", image);
    const data = await deflate(ascii.encode(stampStreamText(placement, name.asString())));
    const stream = context.stream(data, { Filter: "FlateDecode", [STAMP_TAG_KEY]: encodeStampTag(record) });
    page.node.addContentStream(context.register(stream));
  }
  return savePdf(pdf);
}
