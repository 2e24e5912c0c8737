// Runs the saved-stamps reader and the load and save settings in the page, as the editor's
// bundle carries them. Bytes cross to the test as base64 text.
import { loadPdf, savePdf } from "../../../editor/pdf-io.js";
import { readSavedStamps } from "../../../editor/saved-stamps.js";

const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
function toBase64(bytes) {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

async function read(base64) {
  const bytes = fromBase64(base64);
  const { data, records } = await readSavedStamps(bytes);
  return { records, untouched: data === bytes, data: toBase64(data), input: toBase64(bytes) };
}

async function rewrite(base64) {
  return toBase64(await savePdf(await loadPdf(fromBase64(base64))));
}

window.savedStamps = { read, rewrite };
