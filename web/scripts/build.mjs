// Builds dist/ from public/ and src/: the start page, its icon, and the
// scripts, style sheets and pictures under content-hashed names (the server
// lets browsers keep those for 90 days, so a changed file must get a new
// name). Needs nothing but Node.
//
// Scripts and style sheets may name a picture as __ASSET__(img/<file>); the
// build puts the picture's hashed address there.

import { createHash } from "node:crypto";
import { copyFileSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { dirname, extname, basename, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const dist = join(root, "dist");
const publicPath = "/dist/";

function hashed(name, content) {
  const hash = createHash("sha256").update(content).digest("hex").slice(0, 8);
  const ext = extname(name);
  return `${basename(name, ext)}.${hash}${ext}`;
}

function emit(folder, name, content) {
  mkdirSync(join(dist, folder), { recursive: true });
  const file = `${folder}/${hashed(name, content)}`;
  writeFileSync(join(dist, file), content);
  return publicPath + file;
}

rmSync(dist, { recursive: true, force: true });
mkdirSync(dist, { recursive: true });

const assets = new Map();
for (const name of readdirSync(join(root, "src/assets")).sort()) {
  const content = readFileSync(join(root, "src/assets", name));
  assets.set(`img/${name}`, emit("img", name, content));
}

function resolveAssets(text, from) {
  return text.replace(/__ASSET__\(([^)]+)\)/g, (_, ref) => {
    const url = assets.get(ref);
    if (!url) throw new Error(`${from}: unknown asset ${ref}`);
    return url;
  });
}

const styles = [];
const scripts = [];
for (const name of readdirSync(join(root, "src")).sort()) {
  const ext = extname(name);
  if (ext !== ".css" && ext !== ".js") continue;
  const text = resolveAssets(readFileSync(join(root, "src", name), "utf8"), name);
  const out = name === "main.js" ? "app.js" : name === "style.css" ? "app.css" : name;
  if (ext === ".css") styles.push(emit("css", out, text));
  else scripts.push(emit("js", out, text));
}

copyFileSync(join(root, "public/favicon.ico"), join(dist, "favicon.ico"));

const tags = [
  ...scripts.map((src) => `    <script defer="defer" src="${src}"></script>`),
  ...styles.map((href) => `    <link href="${href}" rel="stylesheet">`),
].join("\n");
const page = readFileSync(join(root, "public/index.html"), "utf8");
if (!page.includes("<title>Pellix</title>")) throw new Error("public/index.html must keep <title>Pellix</title>");
writeFileSync(join(dist, "index.html"), page.replace("  </head>", `${tags}\n  </head>`));

console.log(`built ${dist}`);
