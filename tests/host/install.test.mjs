// `cmake --install` of the shipped build as a person installs it: the program, its desktop entry
// and its icons in the hicolor theme, into a temporary prefix.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { accessSync, constants, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";

import { ROOT } from "../support/paths.mjs";

// `./dev build` and `./dev test` make both builds.
const SHIPPED_BUILD = join(ROOT, "build", "host");
const TEST_BUILD = join(ROOT, "build", "host-test");

// A space in the prefix, as a home folder may have one: the entry must still name the program.
const work = mkdtempSync(join(tmpdir(), "marquill install "));
after(() => rmSync(work, { recursive: true, force: true }));

function cmakeInstall(build, prefix, env = {}) {
  return spawnSync("cmake", ["--install", build, "--prefix", prefix], {
    encoding: "utf8",
    env: { ...process.env, ...env },
  });
}

function installed(build, prefix, env) {
  const run = cmakeInstall(build, prefix, env);
  assert.equal(run.status, 0, run.stderr);
}

function files(dir) {
  return readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile())
    .map((e) => join(e.parentPath, e.name).slice(dir.length + 1))
    .sort();
}

function pngSize(file) {
  const bytes = readFileSync(file);
  assert.equal(bytes.subarray(12, 16).toString("latin1"), "IHDR", file);
  return `${bytes.readUInt32BE(16)}x${bytes.readUInt32BE(20)}`;
}

// The keys of the entry's main group; a repeated key would be an error, so it fails here too.
function desktopEntry(file) {
  const entry = new Map();
  let group = null;
  for (const line of readFileSync(file, "utf8").split("\n")) {
    if (line === "" || line.startsWith("#")) continue;
    const header = /^\[(.*)\]$/.exec(line);
    if (header) {
      group = header[1];
      continue;
    }
    const [, key, value] = /^([^=]+)=(.*)$/.exec(line);
    if (group !== "Desktop Entry") continue;
    assert.ok(!entry.has(key), `${key} appears twice`);
    entry.set(key, value);
  }
  return entry;
}

const ENTRY = "share/applications/qarn-marquill.desktop";
const ICONS = {
  "share/icons/hicolor/32x32/apps/qarn-marquill.png": "icons/32x32.png",
  "share/icons/hicolor/128x128/apps/qarn-marquill.png": "icons/128x128.png",
  "share/icons/hicolor/256x256/apps/qarn-marquill.png": "icons/128x128@2x.png",
};

test("the shipped build is the one without the test hooks", () => {
  const cache = readFileSync(join(SHIPPED_BUILD, "CMakeCache.txt"), "utf8");
  assert.match(cache, /^MARQUILL_TEST_HOOKS:BOOL=OFF$/m);
});

test("installs the program, its desktop entry and its icons into the prefix", () => {
  const prefix = join(work, "prefix");
  installed(SHIPPED_BUILD, prefix);
  assert.deepEqual(files(prefix), ["bin/qarn-marquill", ENTRY, ...Object.keys(ICONS)].sort());

  const program = join(prefix, "bin", "qarn-marquill");
  accessSync(program, constants.X_OK);
  assert.ok(readFileSync(program).equals(readFileSync(join(SHIPPED_BUILD, "qarn-marquill"))));

  for (const [path, source] of Object.entries(ICONS)) {
    assert.equal(pngSize(join(prefix, path)), path.split("/")[3], path);
    assert.ok(readFileSync(join(prefix, path)).equals(readFileSync(join(ROOT, source))), path);
  }

  const validate = spawnSync("desktop-file-validate", [join(prefix, ENTRY)], { encoding: "utf8" });
  assert.equal(validate.status, 0, validate.stdout + validate.stderr);
  assert.equal(validate.stdout + validate.stderr, "", "no warning or hint");

  const entry = desktopEntry(join(prefix, ENTRY));
  assert.equal(entry.get("Type"), "Application");
  assert.equal(entry.get("Name"), "QARN Marquill");
  assert.equal(entry.get("Comment"), "Offline QARN PDF stamp editor");
  assert.equal(entry.get("Icon"), "qarn-marquill");
  assert.equal(entry.get("Terminal"), "false");
  assert.ok(entry.get("Categories").split(";").includes("Office"));
  // The program reads no arguments: it is started bare and claims no file type.
  assert.equal(entry.get("Exec"), `"${program}"`);
  assert.ok(!entry.has("MimeType"));
});

test("a staged install names the program by its final place, not the staging folder", () => {
  const stage = join(work, "stage");
  installed(SHIPPED_BUILD, "/usr", { DESTDIR: stage });
  assert.deepEqual(files(stage), ["bin/qarn-marquill", ENTRY, ...Object.keys(ICONS)].map((f) => `usr/${f}`).sort());
  assert.equal(desktopEntry(join(stage, "usr", ENTRY)).get("Exec"), '"/usr/bin/qarn-marquill"');
});

test("the build with the test hooks refuses to install and writes nothing", () => {
  const prefix = join(work, "hooks");
  const run = cmakeInstall(TEST_BUILD, prefix);
  assert.notEqual(run.status, 0);
  assert.match(run.stderr, /carries the test hooks and is never installed/);
  assert.ok(!existsSync(prefix));
});
