// The screen of a private X server as a person meets it: key presses and pointer moves through
// xdotool (the X test extension, as a keyboard and a mouse send them), the windows that appear
// and go, and pictures of the whole screen kept as numbered PNG files.
import { execFile } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";

import { readPpm } from "../../support/pdf-tools.mjs";

const run = promisify(execFile);
const WAIT_MS = 30000;
const POLL_MS = 50;
// Keys typed one by one: WebKitGTK's date fields drop keys that come faster.
const TYPE_DELAY_MS = 40;

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `probe` until it answers something other than undefined, or fails after WAIT_MS.
export async function poll(what, probe, timeout = WAIT_MS) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await sleep(POLL_MS);
  }
}

export function createScreen(display, outputDir) {
  const env = { ...process.env, DISPLAY: display };
  let shots = 0;
  mkdirSync(outputDir, { recursive: true });

  const xdotool = async (...args) => (await run("xdotool", args.map(String), { env })).stdout;
  // xdotool search ends with status 1 when nothing matches.
  const search = (...args) => xdotool("search", ...args).then((out) => out.split("\n").filter(Boolean), () => []);

  const screen = {
    display,
    xdotool,
    // The visible windows whose title is exactly `title`.
    windows: (title) => search("--onlyvisible", "--name", `^${title.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`),
    async waitForWindow(title) {
      return poll(`a window "${title}"`, async () => (await screen.windows(title))[0]);
    },
    visibleWindows: () => search("--onlyvisible", "--name", ""),
    async waitUntilGone(id) {
      await poll(`window ${id} to close`, async () => ((await screen.visibleWindows()).includes(id) ? undefined : true));
    },
    async geometry(id) {
      const out = await xdotool("getwindowgeometry", "--shell", id);
      const value = (key) => Number(new RegExp(`^${key}=(-?\\d+)$`, "m").exec(out)[1]);
      return { x: value("X"), y: value("Y"), width: value("WIDTH"), height: value("HEIGHT") };
    },
    // Without a window manager nobody hands the keyboard to a window: do what one would.
    focus: (id) => xdotool("windowfocus", "--sync", id),
    focused: () => xdotool("getwindowfocus").then((out) => out.trim()),
    key: (...keys) => xdotool("key", "--delay", TYPE_DELAY_MS, ...keys),
    type: (text) => xdotool("type", "--delay", TYPE_DELAY_MS, text),
    async pointer() {
      const out = await xdotool("getmouselocation", "--shell");
      return ["X", "Y"].map((key) => Number(new RegExp(`^${key}=(-?\\d+)$`, "m").exec(out)[1]));
    },
    // --sync waits for the pointer to arrive; where it stands already, xdotool waits out a
    // timeout of its own (15 s) instead, so a move there is left out.
    async moveTo([x, y]) {
      const [px, py] = await screen.pointer();
      if (px !== x || py !== y) await xdotool("mousemove", "--sync", x, y);
    },
    async click(at) {
      await screen.moveTo(at);
      await xdotool("click", 1);
    },
    // Press, move in steps as a hand does, release.
    async drag([x0, y0], [x1, y1], steps = 8) {
      await screen.moveTo([x0, y0]);
      await xdotool("mousedown", 1);
      for (let i = 1; i <= steps; i++) {
        await screen.moveTo([Math.round(x0 + ((x1 - x0) * i) / steps), Math.round(y0 + ((y1 - y0) * i) / steps)]);
        await sleep(20);
      }
      await xdotool("mouseup", 1);
    },
    // The whole screen, kept as NN-name.png; answers its RGB samples and the file. With
    // `until`, taken again until the picture satisfies it (what was pressed shows a little
    // later) or WAIT_MS have passed; the last picture is answered either way.
    async shot(name, until = () => true) {
      const file = join(outputDir, `${String(++shots).padStart(2, "0")}-${name}.png`);
      const end = Date.now() + WAIT_MS;
      for (;;) {
        await run("import", ["-display", display, "-window", "root", file], { env });
        const ppm = await run("convert", [file, "ppm:-"], { encoding: "buffer", maxBuffer: 1 << 26 });
        const image = { ...readPpm(ppm.stdout), file };
        if (until(image) || Date.now() > end) return image;
        await sleep(POLL_MS);
      }
    },
  };
  return screen;
}

// A box of an image ({ x0, y0, x1, y1 }, x1 and y1 exclusive) as [centre x, centre y].
export const centre = (box) => [Math.round((box.x0 + box.x1) / 2), Math.round((box.y0 + box.y1) / 2)];

// The pixel at (x, y) of an image as [r, g, b].
export function pixel({ width, data }, x, y) {
  const i = (y * width + x) * 3;
  return [data[i], data[i + 1], data[i + 2]];
}

// The RGB bytes of an image inside `box`, row by row: two pictures of one place compare equal.
export function pixelsIn({ width, data }, box) {
  const rows = [];
  for (let y = box.y0; y < box.y1; y++) rows.push(data.subarray((y * width + box.x0) * 3, (y * width + box.x1) * 3));
  return Buffer.concat(rows);
}
