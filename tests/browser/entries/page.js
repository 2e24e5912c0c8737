// The editor page as loaded, before any editor code runs: this entry does nothing.
export {};
