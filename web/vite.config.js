import { defineConfig } from "vite";
import vue from "@vitejs/plugin-vue";
import AutoImport from "unplugin-auto-import/vite";
import Components from "unplugin-vue-components/vite";
import { ElementPlusResolver } from "unplugin-vue-components/resolvers";

// The server embeds dist/ and serves css/, js/ and img/ under /dist/ with a
// 90-day cache lifetime, so every name there carries a content hash.
export default defineConfig(({ command }) => ({
  base: command === "build" ? "/dist/" : "/",
  plugins: [
    vue(),
    // The icon goes through the server's own route (which may redirect to a
    // site icon), so the build must not swap it for a hashed copy.
    {
      name: "pellix-icon-link",
      transformIndexHtml: () => [{ tag: "link", attrs: { rel: "icon", href: "/dist/favicon.ico" }, injectTo: "head" }],
    },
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
