// The storage form, built from the engine forms the server sends: the items
// of an engine, their starting values and rules, and the settings text sent
// back. Kept apart from the page so the rules can be tested on their own.

export const itemsOf = (forms, engine) => forms?.[engine]?.extra ?? [];

// Each item's value: the one saved for this engine, else its default, else
// empty. Values typed for another engine are never carried over.
export function startValues(items, saved = {}) {
  const values = {};
  for (const item of items) {
    const kept = saved?.[item.name];
    values[item.name] = kept !== undefined && kept !== null ? String(kept) : item.dvalue || "";
  }
  return values;
}

export function parseSaved(extra) {
  try {
    const parsed = JSON.parse(extra || "{}");
    return parsed && typeof parsed === "object" && !Array.isArray(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

export const extraText = (items, values) => JSON.stringify(Object.fromEntries(items.map((item) => [item.name, values[item.name] ?? ""])));

export const optionsOf = (item) => String(item.options || "").split(",").filter((o) => o !== "");

// Caption, tip and rule texts of an item, by translation key.
export const captionKey = (engine, item) => `${engine}.lable_${item.name}`;
export const tipKey = (engine, item) => `${engine}.tip_${item.name}`;
export const optionKey = (engine, option) => `${engine}.lable_options_${option}`;

export function itemRules(engine, item, t) {
  if (!item.required) return [];
  const must = item.etype === "select" ? "storage.ruleMustChoose" : "storage.ruleMustRender";
  return [{ required: true, message: t(must) + t(captionKey(engine, item)), trigger: item.etype === "select" ? "change" : "blur" }];
}
