// The program on only the fonts that the set-up installs (the font packages named in
// tools/debian-packages.txt), through a fontconfig set-up that knows those files and nothing
// else: GTK's "Sans" and the web's sans-serif are a proportional face, and the help text's
// disclosure is drawn exactly as on a machine whose fonts lack the disclosure triangles, so its
// marker needs no glyph.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, test } from "node:test";

import { ROOT } from "../../support/paths.mjs";
import { OUTPUT, PAGE, privateDisplay, startHost } from "./host-process.mjs";
import { createScreen, pixelsIn } from "./screen.mjs";

const FONT_FILE = /\.(ttf|otf|ttc|pfb|pfa)$/;
const TITLE = "QARN Marquill";

function listedFontPackages() {
  return readFileSync(join(ROOT, "tools", "debian-packages.txt"), "utf8")
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line.startsWith("fonts-"));
}

const fontFiles = (pkg) => execFileSync("dpkg", ["-L", pkg], { encoding: "utf8" }).split("\n").filter((f) => FONT_FILE.test(f));

// A fontconfig set-up named `name` that finds `files` only, with the system's own rules for the
// generic names; answers the path of its configuration file.
function fontConfig(name, files) {
  const dir = join(work, name);
  mkdirSync(dir);
  const file = join(dir, "fonts.conf");
  writeFileSync(file, `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
${[...new Set(files.map(dirname))].map((d) => `  <dir>${d}</dir>`).join("\n")}
  <cachedir>${join(dir, "cache")}</cachedir>
  <include ignore_missing="yes">/etc/fonts/conf.d</include>
  <selectfont>
    <acceptfont>${files.map((f) => `<glob>${f}</glob>`).join("")}</acceptfont>
    <rejectfont><glob>*</glob></rejectfont>
  </selectfont>
</fontconfig>
`);
  return file;
}

const fc = (config, tool, ...args) =>
  execFileSync(tool, args, { encoding: "utf8", env: { ...process.env, FONTCONFIG_FILE: config } });

const xvfb = privateDisplay();
let work;
// The fonts of the set-up, and the set-up as it was: Liberation alone, which has no U+25B8 or
// U+25BE (the engine's disclosure triangles, closed and open).
let listed;
let lacking;
before(() => {
  work = mkdtempSync(join(tmpdir(), "marquill-fonts-"));
  listed = fontConfig("listed", listedFontPackages().flatMap(fontFiles));
  lacking = fontConfig("lacking", fontFiles("fonts-liberation"));
});
after(() => rmSync(work, { recursive: true, force: true }));

test("on the listed fonts, GTK's Sans and the web's sans-serif are a proportional face", () => {
  for (const name of ["Sans", "sans-serif"]) {
    // A monospaced face carries its spacing (100); a proportional one carries none.
    const [family, spacing] = fc(listed, "fc-match", "-f", "%{family[0]}|%{spacing}", name).split("|");
    assert.equal(spacing, "", `${name} is ${family}, spacing ${spacing}`);
  }
});

// The help text's disclosure in the window as the host started with fontconfig set-up `config`
// draws it, closed and open, each once two pictures in a row agree.
async function pageViews(config, name) {
  const screen = createScreen(xvfb.display, join(OUTPUT, "fonts"));
  const host = startHost(xvfb.display, { FONTCONFIG_FILE: config });
  try {
    await host.waitFor(`load-finished ${PAGE}`);
    const window = await screen.waitForWindow(TITLE);
    const views = [];
    for (const open of [false, true]) {
      const { box, height } = await host.evaluate(`
        document.getElementById("openDialog").close();
        const help = document.querySelector(".help");
        help.open = ${open};
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const { left, top, right, bottom } = help.getBoundingClientRect();
        return { box: [left, top, right, bottom].map(Math.round), height: innerHeight };
      `);
      // The web view fills the window under the menu bar, whose height follows GTK's font.
      const g = await screen.geometry(window);
      const [x, y] = [g.x, g.y + g.height - height];
      const view = { x0: x + box[0], y0: y + box[1], x1: x + box[2], y1: y + box[3] };
      let last = null;
      const shot = await screen.shot(`${name}-help-${open ? "open" : "closed"}`, (image) => {
        const pixels = pixelsIn(image, view);
        const settled = last !== null && pixels.equals(last);
        last = pixels;
        return settled;
      });
      views.push({ pixels: last, file: shot.file });
    }
    return views;
  } finally {
    await host.stop();
  }
}

test("the help text's disclosure is drawn the same on fonts without the triangles: its marker needs no glyph", async () => {
  for (const code of ["25b8", "25be"]) assert.equal(fc(lacking, "fc-list", `:charset=${code}`, "family"), "", code);
  const expected = await pageViews(listed, "listed");
  const seen = await pageViews(lacking, "lacking");
  expected.forEach((view, i) => {
    assert.ok(seen[i].pixels.equals(view.pixels), `${view.file} against ${seen[i].file}`);
  });
});
