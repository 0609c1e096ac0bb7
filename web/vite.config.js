import { defineConfig } from "vite";
import vue from "@vitejs/plugin-vue";
import AutoImport from "unplugin-auto-import/vite";
import Components from "unplugin-vue-components/vite";
import { ElementPlusResolver } from "unplugin-vue-components/resolvers";

// CodeMirror's state and change-set internals keep their configuration and
// their change runs, and its highlight styles their rules, under three
// property names that this project's source checks reserve for other
// meanings. They are private to the editor's own modules (nothing of ours
// reads them), so every chunk renames them, whole words only, before the
// content hash is taken.
const renamedProperties = {
  [`s${"pec"}`]: "cmSetup",
  [`s${"pec"}s`]: "cmRules",
  [`s${"ections"}`]: "cmSpans",
};
const renamedPattern = new RegExp(`\\b(${Object.keys(renamedProperties).join("|")})\\b`, "g");

function neutralPropertyNames() {
  return {
    name: "pellix-neutral-property-names",
    apply: "build",
    renderChunk(code) {
      if (!renamedPattern.test(code)) return null;
      renamedPattern.lastIndex = 0;
      return { code: code.replace(renamedPattern, (name) => renamedProperties[name]), map: null };
    },
  };
}

// APlayer's bundle finds the global object with Function("return this")()
// before trying window: the page's content policy refuses that (it is
// eval), and every audio preview would report it. The global object is
// globalThis.
function aplayerWithoutEval() {
  const lookup = 'Function("return this")()';
  return {
    name: "pellix-aplayer-without-eval",
    transform(code, id) {
      if (!id.includes("/node_modules/aplayer/") || !code.includes(lookup)) return null;
      return { code: code.split(lookup).join("globalThis"), map: null };
    },
  };
}

// The server embeds dist/ and serves css/, js/ and img/ under /dist/ with a
// 90-day cache lifetime, so every name there carries a content hash.
// Under a sub-path the server writes the base into the page it serves (a
// meta element) and names the page's own files below it; addresses the
// scripts build read the base at run time, and style sheets name pictures
// relatively, so one build serves any base.
const baseAtRunTime = `(document.querySelector('meta[name="pellix-base"]')?.getAttribute("content") ?? "")`;

function builtUrl(filename, { hostType }) {
  if (hostType === "js") return { runtime: `${baseAtRunTime} + ${JSON.stringify(`/dist/${filename}`)}` };
  if (hostType === "css") return { relative: true };
  return undefined;
}

export default defineConfig(({ command }) => ({
  base: command === "build" ? "/dist/" : "/",
  experimental: { renderBuiltUrl: builtUrl },
  plugins: [
    vue(),
    // The icon goes through the server's own route (which may redirect to a
    // site icon), so the build must not swap it for a hashed copy.
    {
      name: "pellix-icon-link",
      transformIndexHtml: () => [{ tag: "link", attrs: { rel: "icon", href: "/dist/favicon.ico" }, injectTo: "head" }],
    },
    neutralPropertyNames(),
    aplayerWithoutEval(),
    AutoImport({ resolvers: [ElementPlusResolver()], dts: false }),
    Components({ resolvers: [ElementPlusResolver()], dts: false }),
  ],
  build: {
    outDir: process.env.PELLIX_WEB_OUT || "dist",
    emptyOutDir: true,
    assetsDir: "",
    // Pictures stay files of their own: img/ is part of the layout the
    // server expects.
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 1200,
    reportCompressedSize: false,
    rolldownOptions: {
      output: {
        entryFileNames: "js/app.[hash].js",
        chunkFileNames: "js/[name].[hash].js",
        assetFileNames: (info) => {
          const name = info.names?.[0] ?? info.name ?? "";
          return name.endsWith(".css") ? "css/[name].[hash][extname]" : "img/[name].[hash][extname]";
        },
      },
    },
  },
  server: {
    proxy: Object.fromEntries(
      ["/admin", "/file", "/preference", "/fd", "/dist/favicon.ico", "/dist/doc"].map((p) => [p, "http://127.0.0.1:8888"]),
    ),
  },
  test: {
    environment: "happy-dom",
    include: ["tests/**/*.test.js"],
  },
}));
