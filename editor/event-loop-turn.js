// One turn of the page's event loop, also in place of pdf-lib's own `waitForTick` (the bundle
// swaps it in, tools/build-editor.mjs). pdf-lib pauses after every 100 objects it parses and
// every 50 it writes, so that the page stays responsive; its setTimeout(…, 0) is clamped to
// about 4 ms once timers nest, which left a large file's parse and write idle for nearly half
// their time. A message posted to the page's own window is one task and is never clamped; the
// page still paints and takes input between two of them. (A MessageChannel's message would do
// as well, but in WebKitGTK it takes about 0.4 ms against 0.01 ms.)
// Told apart from any other message to the window, also from another bundle's copy of this one.
const TURN = `next-turn ${Math.random()}`;
const waiting = [];
let listening = false;

export function nextTurn() {
  if (!listening) {
    listening = true;
    window.addEventListener("message", (event) => {
      if (event.source !== window || event.data !== TURN) return;
      event.stopImmediatePropagation();
      waiting.shift()();
    });
  }
  return new Promise((resolve) => {
    waiting.push(resolve);
    window.postMessage(TURN, "*");
  });
}
