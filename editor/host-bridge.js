// The editor's only ways out of the page: the renderer's worker script fetched from the
// embedded files, and the host's save-location and file-write services through the request
// function that the host injects into the page.

let workerObjectUrl = null;

// Fetches the worker script once and hands back an in-memory address for it, kept for the rest
// of the run: every document's worker starts from it.
export async function loadWorkerUrl(url) {
  if (workerObjectUrl) return workerObjectUrl;
  const response = await fetch(url);
  if (!response.ok) throw new Error("Could not load the bundled PDF worker.");
  const text = await response.text();
  workerObjectUrl = URL.createObjectURL(new Blob([text], { type: "text/javascript" }));
  return workerObjectUrl;
}

// The host answers with the parsed result, or rejects with its failure value (a plain text for
// the host's own failures). Outside the host (a plain browser) there is no request function.
function invokeHost(command, args, headers) {
  const invoke = window.marquillHost?.invoke;
  if (typeof invoke !== "function") throw new Error("The host's save service is not available in this window.");
  return invoke.call(window.marquillHost, command, args, headers);
}

// Asks the host where to save `bytes` (proposing `fileName`) and has it write them there.
// Resolves to true when written, false when the save panel was dismissed; a host failure is
// handed on as it came.
export async function saveStampedFile(bytes, fileName) {
  const options = { title: "Save stamped PDF", defaultPath: fileName, filters: [{ name: "PDF document", extensions: ["pdf"] }] };
  const path = await invokeHost("plugin:dialog|save", { options });
  if (path === null || path === undefined) return false;
  await invokeHost("plugin:fs|write_file", bytes, { path: encodeURIComponent(path), options: "undefined" });
  return true;
}
