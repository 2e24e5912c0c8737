import { test } from "node:test";
import assert from "node:assert/strict";
import { build } from "esbuild";
import { join } from "node:path";
import { ROOT } from "../support/paths.mjs";

// The editor's own import graph as esbuild sees it from the start script: module -> the editor
// modules it imports.
async function editorImports() {
  const { metafile } = await build({
    entryPoints: [join(ROOT, "editor", "app.js")],
    bundle: true,
    format: "esm",
    write: false,
    metafile: true,
    absWorkingDir: ROOT,
    logLevel: "silent",
  });
  const graph = new Map();
  for (const [path, input] of Object.entries(metafile.inputs)) {
    if (!path.startsWith("editor/")) continue;
    graph.set(path, input.imports.map((entry) => entry.path).filter((p) => p.startsWith("editor/")));
  }
  return graph;
}

// The first circle found by a depth-first walk, as the list of modules around it, or null.
function findCircle(graph) {
  const state = new Map();
  const stack = [];
  const visit = (node) => {
    state.set(node, "open");
    stack.push(node);
    for (const next of graph.get(node) ?? []) {
      if (state.get(next) === "open") return [...stack.slice(stack.indexOf(next)), next];
      if (!state.has(next)) {
        const circle = visit(next);
        if (circle) return circle;
      }
    }
    stack.pop();
    state.set(node, "done");
    return null;
  };
  for (const node of graph.keys()) {
    if (!state.has(node)) {
      const circle = visit(node);
      if (circle) return circle;
    }
  }
  return null;
}

test("the editor's modules import each other in no circle", async () => {
  const graph = await editorImports();
  assert.ok(graph.size > 10);
  assert.equal(findCircle(graph)?.join(" -> ") ?? null, null);
});
