// Where every shape of the stamp artwork goes, in artwork pixels (origin top-left, y down).
// Boxes are edges, not pixel indices: a shape from x 58 to 1942 covers pixels 58 to 1941.
// Texts are fitted into their boxes band by band: the part above the capitals, the capitals
// and the part below the baseline each get their own vertical scale, so that every text keeps
// the ascender, capital and descender heights the stamp was designed with.

export const ARTWORK_WIDTH = 1997;
export const ARTWORK_HEIGHT = 788;
export const INK = [12, 66, 158];

const NARROW_BOLD = "/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Bold.ttf";

export const FONTS = [{ family: "Stamp Narrow", weight: "700", file: NARROW_BOLD }];

export const FRAMES = [
  // Outer band: 22 wide at the sides, 27 at the top, 24 at the bottom.
  { outer: [58, 61, 1942, 702], outerRadius: 70, inner: [80, 88, 1920, 678], innerRadius: 41 },
  // Inner line, about 10.5 wide. Its corners are kept tight: a wider radius would run into the
  // erased hint below the date blank.
  { outer: [87, 95, 1914, 671], outerRadius: 34, inner: [97.5, 105.5, 1903.5, 660.5], innerRadius: 23.5 },
];

export const BARS = [
  [117, 290, 1884, 310], // rule under the heading
  [667, 395, 1520, 408], // extended-until blank
  [595, 599, 1329, 612], // approver blank
  [1558, 596, 1888, 608], // authorization-date blank
];

// left/right: ink edges; top: top of the highest glyph; capTop: top of the capitals;
// baseline; bottom: lowest ink (left out where nothing reaches below the baseline).
// `embolden` thickens the strokes by that many pixels on every side.
export const TEXTS = [
  {
    text: "CONSENT VALIDITY EXTENDED", letterSpacing: -1, embolden: 2,
    left: 119, right: 1883, top: 132, baseline: 267, bottom: 268,
  },
  { text: "Extended until:", left: 134, right: 639, top: 337, capTop: 338, baseline: 401 },
  { text: "(MM/DD/YYYY)", left: 1541, right: 1875, top: 356, capTop: 358, baseline: 396, bottom: 408 },
  {
    text: "All original consent terms remain unchanged.",
    left: 133, right: 1505, top: 436, capTop: 439, baseline: 491, bottom: 505,
  },
  { text: "Approved by:", left: 133, right: 577, top: 543, capTop: 544, baseline: 608, bottom: 616 },
  { text: "Date:", left: 1369, right: 1540, top: 541, baseline: 604 },
  { text: "(MM/DD/YYYY)", left: 1583, right: 1867, top: 616, capTop: 618, baseline: 648, bottom: 650 },
];
