// A site domain as it is saved: a scheme in front ("http://" unless one is
// given) and no trailing slashes; an empty domain stays empty.
export function normaliseDomain(domain) {
  let d = String(domain ?? "").trim();
  if (!d) return "";
  if (!/^https?:\/\//i.test(d)) d = `http://${d}`;
  return d.replace(/\/+$/, "");
}

// The "Select all" box of a group: checked, partly checked or clear.
export function selectAllState(checked, offered) {
  const n = offered.filter((x) => checked.includes(x)).length;
  return { all: offered.length > 0 && n === offered.length, partly: n > 0 && n < offered.length };
}

export const splitList = (value) => String(value ?? "").split(",").filter((x) => x !== "");
export const prefsMap = (list) => Object.fromEntries((list ?? []).map((p) => [p.key, p.value]));
