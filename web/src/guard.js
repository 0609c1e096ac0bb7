// Where a change of page goes, given whether a token is stored. Also makes
// an administration path the side menu's active entry.
export function guard(to, store) {
  if (store.token && to.path === "/@admin/login") return "/@admin";
  if (to.path.startsWith("/@admin") && to.path !== "/@admin/login") store.adminPath = to.path;
  return true;
}
