// Writing the stamped PDF: every stamp of the list drawn on its page as an image, by a content
// stream of its own whose dictionary carries the stamp's record.
import { PDFArray, PDFDict, PDFName, PDFRef, PDFStream } from "pdf-lib";
import { newObjectNumbers } from "./object-numbers.js";
import { OBJECTS_PER_OBJECT_STREAM, loadPdf, savePdf } from "./pdf-io.js";
import { renderStamp } from "./stamp-artwork.js";
import { startStampImageCompression } from "./stamp-images.js";
import { STAMP_HEIGHT, STAMP_TAG_KEY, STAMP_WIDTH, encodeStampTag, previewViewport, stampPdfPlacement } from "./stamp-record.js";
import { deflate, stampStreamText } from "./stamp-stream.js";

const ascii = new TextEncoder();
const CONTENTS = PDFName.of("Contents");

// A content-stream array held by reference may be shared with other pages (a duplicated page,
// say). Preparing the page adds the wrappers and stamps to the array itself, so the page first
// gets an array of its own: its stamps must not turn up on the pages it shared with.
function ownContents(context, node) {
  const contents = node.get(CONTENTS);
  if (!(contents instanceof PDFRef)) return;
  const array = context.lookup(contents);
  if (array instanceof PDFArray) node.set(CONTENTS, array.clone());
}

// New objects are numbered from the largest number the file defines. A damaged file (one cut
// short, say) may refer to numbers above it that it no longer defines; a stamp's image or
// stream taking such a number would be drawn as page content or read as a font, and a trailer
// /Encrypt pointing nowhere would come to name a stamp's object, so that readers refuse the
// file. New objects therefore take numbers that the file neither defines nor refers to, within
// the readers' limit (newObjectNumbers).
function numberNewObjects(context, stampCount) {
  const defined = [];
  const referred = new Set();
  const visit = (object) => {
    if (object instanceof PDFRef) referred.add(object.objectNumber);
    else if (object instanceof PDFArray) object.asArray().forEach(visit);
    else if (object instanceof PDFDict) object.values().forEach(visit);
    else if (object instanceof PDFStream) visit(object.dict);
  };
  for (const [ref, object] of context.enumerateIndirectObjects()) {
    defined.push(ref.objectNumber);
    visit(object);
  }
  Object.values(context.trailerInfo).forEach(visit);
  // Every stamp adds its image, soft mask and stream, and a save with stamps the two wrappers;
  // when writing, pdf-lib adds object streams for the objects it packs and the cross-reference
  // stream, numbered from the context's largest number on.
  const count = stampCount === 0 ? 0 : 3 * stampCount + 2;
  const run = Math.ceil((defined.length + count) / OBJECTS_PER_OBJECT_STREAM) + 1;
  const { numbers, runStart } = newObjectNumbers({ defined, referred, count, run });
  let next = 0;
  context.nextRef = () => {
    if (next === numbers.length) throw new Error("More new objects than numbers set aside for them");
    return PDFRef.of(numbers[next++]);
  };
  // Every new object's number lies below the run, so assigning it leaves this as it is.
  context.largestObjectNumber = runStart - 1;
}

// The image and its soft mask under the reference reserved for the image. pdf-lib appends
// /Length when it writes a stream, so it comes last in both dictionaries.
function assignImage(context, ref, { colour, mask }) {
  const SMask = mask ? context.register(context.stream(mask, {
    Type: "XObject",
    Subtype: "Image",
    Height: STAMP_HEIGHT,
    Width: STAMP_WIDTH,
    BitsPerComponent: 8,
    ColorSpace: "DeviceGray",
    Decode: [0, 1],
    Filter: "FlateDecode",
  })) : undefined;
  context.assign(ref, context.stream(colour, {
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
  numberNewObjects(context, stampList.length);
  const pages = pdf.getPages();
  // Never attached to the page; renderStamp resizes (and so clears) it for every stamp.
  const canvas = document.createElement("canvas");
  canvas.getContext("2d", { willReadFrequently: true });
  // The canvas's own samples go straight into the images (no PNG on the way), compressed as
  // soon as each stamp is drawn: a save never holds more than a few stamps' raw pixels.
  const compression = startStampImageCompression(stampList.length);
  try {
    const images = [];
    const prepared = new Set();
    for (const [index, record] of stampList.entries()) {
      const viewport = previewViewport(await rendererDocument.getPage(record.page));
      const placement = stampPdfPlacement(record, viewport);
      if (index >= compression.capacity) await images[index - compression.capacity].samples;
      renderStamp(canvas, record.values);
      const rgba = canvas.getContext("2d").getImageData(0, 0, STAMP_WIDTH, STAMP_HEIGHT).data.buffer;
      const image = { ref: context.nextRef(), samples: compression.compress(rgba) };
      image.samples.catch(() => {}); // awaited below; meanwhile a failure is no unhandled one
      images.push(image);

      const page = pages[record.page - 1];
      if (!page) throw new Error(`Stamp on page ${record.page}, but the document has ${pages.length} pages`);
      if (!prepared.has(page.node)) {
        ownContents(context, page.node);
        prepared.add(page.node);
      }
      // The first name lookup prepares the page (once per page and load): its earlier content
      // wrapped in the shared q/Q streams, resources and annotations set directly on the page.
      const name = page.node.newXObject("Image", image.ref);
      const data = await deflate(ascii.encode(stampStreamText(placement, name.asString())));
      const stream = context.stream(data, { Filter: "FlateDecode", [STAMP_TAG_KEY]: encodeStampTag(record) });
      page.node.addContentStream(context.register(stream));
    }
    for (const { ref, samples } of images) assignImage(context, ref, await samples);
  } finally {
    compression.close();
  }
  return savePdf(pdf);
}
