// Markdown to safe HTML. Loaded only when some Markdown is to be shown: the
// renderer and its highlighter are a chunk of their own.
import MarkdownIt from "markdown-it";
import DOMPurify from "dompurify";
import hljs from "highlight.js/lib/core";
import bash from "highlight.js/lib/languages/bash";
import cpp from "highlight.js/lib/languages/cpp";
import css from "highlight.js/lib/languages/css";
import go from "highlight.js/lib/languages/go";
import ini from "highlight.js/lib/languages/ini";
import java from "highlight.js/lib/languages/java";
import javascript from "highlight.js/lib/languages/javascript";
import json from "highlight.js/lib/languages/json";
import python from "highlight.js/lib/languages/python";
import rust from "highlight.js/lib/languages/rust";
import sql from "highlight.js/lib/languages/sql";
import typescript from "highlight.js/lib/languages/typescript";
import xml from "highlight.js/lib/languages/xml";
import yaml from "highlight.js/lib/languages/yaml";
import "highlight.js/styles/github.css";
import { escapeHtml } from "./escape.js";

for (const [name, lang] of Object.entries({ bash, cpp, css, go, ini, java, javascript, json, python, rust, sql, typescript, xml, yaml })) {
  hljs.registerLanguage(name, lang);
}

const md = new MarkdownIt({
  html: true,
  linkify: true,
  highlight(code, lang) {
    const known = lang && hljs.getLanguage(lang);
    const body = known ? hljs.highlight(code, { language: lang, ignoreIllegals: true }).value : escapeHtml(code);
    return `<pre class="hljs"><code>${body}</code></pre>`;
  },
});

// Headings get ids, so that addresses with a #fragment land on them.
export function slug(text) {
  return text
    .trim()
    .toLowerCase()
    .replace(/[^\p{L}\p{N}\s-]/gu, "")
    .replace(/\s+/g, "-");
}
md.core.ruler.push("heading_ids", (state) => {
  const tokens = state.tokens;
  for (let i = 0; i < tokens.length; i++) {
    if (tokens[i].type === "heading_open") tokens[i].attrSet("id", slug(tokens[i + 1].content));
  }
});

// Markdown comes from anyone who can write a file or an announcement, and is
// shown inside the site: it keeps its text, pictures, tables and links, but
// nothing that could pass for the site itself. No forms or controls (a fake
// sign-in box), no style sheets or inline styles (a full-window overlay), no
// frames or plugins.
const forbiddenTags = ["form", "input", "button", "select", "option", "optgroup", "textarea", "fieldset", "datalist", "output", "style", "link", "meta", "base", "iframe", "frame", "frameset", "object", "embed", "dialog"];
const forbiddenAttrs = ["style", "action", "formaction", "form"];
// Classes of our own rendering only: any other class could borrow the site's
// style sheets (a fixed, full-window overlay of the dialog's).
const ownClass = /^(hljs|language-)/;

DOMPurify.addHook("afterSanitizeAttributes", (node) => {
  if (typeof node.hasAttribute !== "function") return;
  if (node.hasAttribute("class")) {
    const kept = [...node.classList].filter((c) => ownClass.test(c));
    if (kept.length) node.setAttribute("class", kept.join(" "));
    else node.removeAttribute("class");
  }
  if (node.tagName !== "A") return;
  // Links send no referrer and give the page they open no hold on this one;
  // those out of the site open in a new window.
  node.setAttribute("rel", "noopener noreferrer");
  if (/^https?:\/\//i.test(node.getAttribute("href") || "")) node.setAttribute("target", "_blank");
  else node.removeAttribute("target");
});

export function renderMarkdown(text) {
  return DOMPurify.sanitize(md.render(String(text ?? "")), { ADD_ATTR: ["target"], FORBID_TAGS: forbiddenTags, FORBID_ATTR: forbiddenAttrs });
}
