// Virtual paths of the tree and the client addresses that show them.

export function pathOfRoute(route) {
  if (!route.params.storageKey) return "/";
  const rest = [].concat(route.params.fullpath ?? []).filter((s) => s !== "");
  return "/" + [route.params.storageKey, ...rest].join("/");
}

// A router location for a virtual path; given as parameters, so names with
// "?", "#" or "%" stay part of the path.
export function locationOf(vpath) {
  const segments = String(vpath).split("/").filter(Boolean);
  if (!segments.length) return { path: "/" };
  return { name: "browse", params: { storageKey: segments[0], fullpath: segments.slice(1) } };
}

// Home, then one link per segment to the path up to it.
export function breadcrumb(vpath) {
  const segments = String(vpath).split("/").filter(Boolean);
  return segments.map((name, i) => ({ name, path: "/" + segments.slice(0, i + 1).join("/") }));
}

export function sortNewestFirst(entries) {
  const time = (e) => {
    const t = new Date(e.modified).getTime();
    return Number.isNaN(t) ? 0 : t;
  };
  return [...entries].sort((a, b) => time(b) - time(a));
}

// An announcement given as the address of a Markdown document.
export const isMarkdownAddress = (value) => /^https?:\/\/.*\.md$/.test(value);
