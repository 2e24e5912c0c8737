// The page's one way to the host, run in the main frame before the page's own scripts. The
// host fills in the names in capitals when it starts; the key stays inside this closure.
(() => {
  "use strict";
  const key = "REQUEST_KEY";
  const channel = "CHANNEL_ADDRESS/";
  const keyHeader = "KEY_HEADER";
  const successHeader = "SUCCESS_HEADER";
  const failureHeader = "FAILURE_HEADER";
  const outcomeHeader = "OUTCOME_HEADER";
  // Taken now, so that a later change to the page's fetch never sees the key.
  const post = window.fetch.bind(window);
  // The script's own headers, which a caller's header of the same name in any letter case
  // would join.
  const ownNames = ["content-type", keyHeader, successHeader, failureHeader].map((name) => name.toLowerCase());
  let nextId = 1;

  const isByteArray = (args) =>
    ArrayBuffer.isView(args) ||
    args instanceof ArrayBuffer ||
    (Array.isArray(args) && args.every((n) => typeof n === "number"));

  const bodyOf = (args) => {
    if (args instanceof ArrayBuffer) return args;
    if (ArrayBuffer.isView(args)) return new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
    return Uint8Array.from(args);
  };

  const readAnswer = async (response) => {
    const type = response.headers.get("Content-Type") ?? "";
    return type.startsWith("application/json") ? JSON.parse(await response.text()) : response.arrayBuffer();
  };

  // Resolves with the parsed result; rejects with the bare failure value, a plain text.
  async function invoke(command, args = {}, headers = {}) {
    const bytes = isByteArray(args);
    const success = nextId++;
    const failure = nextId++;
    let response;
    let value;
    try {
      // Neither object has a prototype: fetch reads each of its options and looks for an
      // iterator on the headers, and a getter that the page put on Object.prototype would be
      // called with the object that holds the key.
      const sent = { __proto__: null };
      for (const [name, text] of Object.entries(headers ?? {})) {
        if (!ownNames.includes(name.toLowerCase())) sent[name] = text;
      }
      sent["Content-Type"] = bytes ? "application/octet-stream" : "application/json";
      sent[keyHeader] = key;
      sent[successHeader] = String(success);
      sent[failureHeader] = String(failure);
      response = await post(channel + encodeURIComponent(command), {
        __proto__: null,
        method: "POST",
        body: bytes ? bodyOf(args) : JSON.stringify(args),
        headers: sent,
      });
      value = await readAnswer(response);
    } catch (error) {
      throw String(error?.message ?? error);
    }
    if (response.headers.get(outcomeHeader) !== "ok") throw value;
    return value;
  }

  Object.defineProperty(window, "marquillHost", {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
