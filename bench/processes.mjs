// The host's process tree on Linux, for the benchmarks that measure it in the real host.
import { readdirSync, readFileSync } from "node:fs";

// The host and every process below it (the web processes), by process id.
export function processTree(root) {
  const children = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(name));
    } catch {}
  }
  const tree = [];
  const walk = (pid) => {
    tree.push(pid);
    for (const child of children.get(pid) ?? []) walk(child);
  };
  walk(root);
  return tree;
}

// The resident size (VmRSS) of each process of the tree, in bytes, under its command name.
export function residentSizes(root) {
  const sizes = {};
  for (const pid of processTree(root)) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, "utf8");
      const name = /^Name:\s+(.*)$/m.exec(status)[1];
      sizes[name] = (sizes[name] ?? 0) + Number(/^VmRSS:\s+(\d+) kB/m.exec(status)[1]) * 1024;
    } catch {}
  }
  return sizes;
}
