// Start-up: wires the editor's modules together once the page has loaded.
