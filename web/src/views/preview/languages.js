// The code view's language for a file name; each language is loaded only
// when a file of its kind is opened.
import { StreamLanguage } from "@codemirror/language";
import { extensionOf } from "../../utils/fileType.js";

const legacy = (load) => async () => StreamLanguage.define(await load());

const loaders = {
  javascript: async () => (await import("@codemirror/lang-javascript")).javascript(),
  typescript: async () => (await import("@codemirror/lang-javascript")).javascript({ typescript: true, jsx: true }),
  python: async () => (await import("@codemirror/lang-python")).python(),
  cpp: async () => (await import("@codemirror/lang-cpp")).cpp(),
  html: async () => (await import("@codemirror/lang-html")).html(),
  css: async () => (await import("@codemirror/lang-css")).css(),
  json: async () => (await import("@codemirror/lang-json")).json(),
  markdown: async () => (await import("@codemirror/lang-markdown")).markdown(),
  xml: async () => (await import("@codemirror/lang-xml")).xml(),
  sql: async () => (await import("@codemirror/lang-sql")).sql(),
  php: async () => (await import("@codemirror/lang-php")).php(),
  java: async () => (await import("@codemirror/lang-java")).java(),
  rust: async () => (await import("@codemirror/lang-rust")).rust(),
  go: async () => (await import("@codemirror/lang-go")).go(),
  yaml: async () => (await import("@codemirror/lang-yaml")).yaml(),
  shell: legacy(async () => (await import("@codemirror/legacy-modes/mode/shell")).shell),
  properties: legacy(async () => (await import("@codemirror/legacy-modes/mode/properties")).properties),
  powershell: legacy(async () => (await import("@codemirror/legacy-modes/mode/powershell")).powerShell),
};

const byExtension = {
  js: "javascript", mjs: "javascript", cjs: "javascript", jsx: "typescript", ts: "typescript", tsx: "typescript",
  py: "python", c: "cpp", h: "cpp", cc: "cpp", cpp: "cpp", hpp: "cpp", cxx: "cpp",
  htm: "html", html: "html", vue: "html", css: "css", json: "json", md: "markdown",
  xml: "xml", svg: "xml", sql: "sql", php: "php", java: "java", rs: "rust", go: "go",
  yaml: "yaml", yml: "yaml", sh: "shell", bash: "shell", ini: "properties", conf: "properties",
  properties: "properties", bat: "powershell", ps1: "powershell",
};

export function languageFor(name) {
  const load = loaders[byExtension[extensionOf(name)]];
  return load ? load() : Promise.resolve(null);
}
