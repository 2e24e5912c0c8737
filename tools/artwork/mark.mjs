// The product mark: the stamp's own look on a blue tile, a white framed imprint around a bold
// Q. Smaller sizes drop the frames one by one and enlarge the Q, so the mark stays legible.
import { encodePng } from "./png.mjs";

const BOLD = { family: "Mark Bold", weight: "700", file: "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf" };

const roundedRect = (x0, y0, x1, y1, r) =>
  `M${x0 + r} ${y0}H${x1 - r}A${r} ${r} 0 0 1 ${x1} ${y0 + r}V${y1 - r}A${r} ${r} 0 0 1 ${x1 - r} ${y1}` +
  `H${x0 + r}A${r} ${r} 0 0 1 ${x0} ${y1 - r}V${y0 + r}A${r} ${r} 0 0 1 ${x0 + r} ${y0}Z`;

// Drawn on a 100 by 100 design grid.
function markScene(size) {
  const tiny = size <= 16, small = size <= 32;
  const paths = [
    { d: roundedRect(4, 4, 96, 96, 20), fill: { linear: [0, 4, 0, 96], stops: [[0, "#2a66d4"], [1, "#0c429e"]] } },
  ];
  if (!tiny) paths.push({ d: roundedRect(15, 15, 85, 85, 11), stroke: "#ffffff", width: small ? 8 : 6 });
  if (!small) paths.push({ d: roundedRect(24, 24, 76, 76, 5), stroke: "#ffffff", width: 2.5 });
  const q = tiny ? { left: 20, right: 80, top: 12, baseline: 78, bottom: 92 }
    : small ? { left: 30, right: 70, top: 24, baseline: 68, bottom: 77 }
    : { left: 34, right: 66, top: 31, baseline: 64, bottom: 71 };
  return {
    width: 100, height: 100, paths,
    texts: [{ text: "Q", family: BOLD.family, fill: "#ffffff", ...q }],
  };
}

// PNG files of the mark by pixel size.
export async function makeMarks(rasterizer, sizes) {
  const marks = new Map();
  for (const size of sizes) {
    const scene = markScene(size);
    const { width, height, pixels } = await rasterizer.rasterize(scene, { scale: size / 100, rgba: true, fonts: [BOLD] });
    marks.set(size, encodePng({ width, height, rgba: pixels }));
  }
  return marks;
}
