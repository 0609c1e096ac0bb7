import { createI18n } from "vue-i18n";
import en from "./en.js";
import zh from "./zh.js";

export const messages = { en, zh };
export const languages = Object.keys(messages);

// The stored choice when it names a known language, else Chinese for a
// browser that asks for it, else English.
export function pickLanguage(stored, browserLanguage) {
  if (languages.includes(stored)) return stored;
  return String(browserLanguage || "").toLowerCase().includes("zh") ? "zh" : "en";
}

export const i18n = createI18n({
  legacy: false,
  globalInjection: true,
  locale: "en",
  fallbackLocale: "en",
  messages,
});

export const t = (...args) => i18n.global.t(...args);
