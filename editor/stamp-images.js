// Compression of stamp pictures into image samples, in a few workers beside the page: zlib
// takes most of a stamp's cost, and in workers it runs while the page draws the next stamp.
import { deflate, splitSamples } from "./stamp-stream.js";

// The workers' whole program, made from the source text of the two helpers (both
// self-contained), so that it needs no script file of its own.
const WORKER_SOURCE = `"use strict";
const splitSamples = ${splitSamples};
const deflate = ${deflate};
// The sample planes are reused from one picture to the next, and the picture itself goes back
// to the page: garbage piles up in a worker until its next collection, which may come late.
let rgb = null;
let alpha = null;
onmessage = async ({ data: { id, rgba } }) => {
  try {
    const pixels = new Uint8Array(rgba);
    if (rgb?.length !== (pixels.length >> 2) * 3) {
      rgb = new Uint8Array((pixels.length >> 2) * 3);
      alpha = new Uint8Array(pixels.length >> 2);
    }
    const { translucent } = splitSamples(pixels, rgb, alpha);
    const colour = await deflate(rgb);
    const mask = translucent ? await deflate(alpha) : null;
    postMessage({ id, colour, mask, rgba }, mask ? [colour.buffer, mask.buffer, rgba] : [colour.buffer, rgba]);
  } catch (error) {
    postMessage({ id, error: String(error?.message ?? error) });
  }
};
`;

const MAX_WORKERS = 4;

// Starts the workers for one save of `pictures` stamps (no more workers than pictures);
// `close` must be called when the save ends, also after a failure.
export function startStampImageCompression(pictures) {
  const url = URL.createObjectURL(new Blob([WORKER_SOURCE], { type: "text/javascript" }));
  const count = Math.min(pictures, Math.max(1, Math.min(MAX_WORKERS, (navigator.hardwareConcurrency || 2) - 1)));
  const jobs = new Map();
  let nextId = 0;
  const workers = Array.from({ length: count }, () => {
    const worker = new Worker(url);
    worker.jobs = new Set();
    worker.onmessage = ({ data }) => {
      const job = jobs.get(data.id);
      jobs.delete(data.id);
      worker.jobs.delete(data.id);
      if (data.error !== undefined) job.reject(new Error(data.error));
      else job.resolve({ colour: data.colour, mask: data.mask });
    };
    // A worker that cannot run fails its jobs rather than leaving the save waiting forever.
    worker.onerror = (event) => {
      event.preventDefault();
      for (const id of worker.jobs) jobs.get(id).reject(new Error(event.message || "Image compression failed"));
      worker.jobs.clear();
    };
    return worker;
  });
  return {
    // How many pictures may be in the workers at once: one each.
    capacity: count,
    // Takes over `rgba` (the canvas's RGBA samples, a transferable ArrayBuffer) and resolves to
    // the zlib-compressed colour samples and, when any pixel is not opaque, alpha samples.
    compress(rgba) {
      const id = nextId++;
      const worker = workers.reduce((a, b) => (b.jobs.size < a.jobs.size ? b : a));
      worker.jobs.add(id);
      const done = new Promise((resolve, reject) => jobs.set(id, { resolve, reject }));
      worker.postMessage({ id, rgba }, [rgba]);
      return done;
    },
    close() {
      for (const worker of workers) worker.terminate();
      URL.revokeObjectURL(url);
    },
  };
}
