// The sub-path the server is served under behind a reverse proxy ("" at the
// root). The server writes it into the page it serves, so one build of the
// client serves any base.
export function readBase(doc = globalThis.document) {
  return doc?.querySelector('meta[name="pellix-base"]')?.getAttribute("content") ?? "";
}

export const base = readBase();

// A path of this server ("/@docs", "/dist/doc/README.md") as the browser
// must ask for it; absolute URLs and "//host/..." stay as they are.
export function appUrl(path, prefix = base) {
  if (typeof path !== "string" || !path.startsWith("/") || path.startsWith("//")) return path;
  return prefix + path;
}
