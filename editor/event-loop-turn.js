// One turn of the page's event loop, also in place of pdf-lib's own `waitForTick` (the bundle
// swaps it in, tools/build-editor.mjs). pdf-lib pauses after every 100 objects it parses and every 50
// it writes, so that the page stays responsive; its setTimeout(…, 0) is clamped to about 4 ms
// once timers nest, which left a large file's parse and write idle for nearly half their time.
// A posted message is one task and is never clamped; the page still paints and takes input
// between two of them.
const waiting = [];
let channel = null;

export function nextTurn() {
  if (!channel) {
    channel = new MessageChannel();
    channel.port1.onmessage = () => waiting.shift()();
  }
  return new Promise((resolve) => {
    waiting.push(resolve);
    channel.port2.postMessage(null);
  });
}
