// Writes a gzip and a brotli copy beside every script, style sheet and SVG
// picture of dist/, so the server can answer compressed without compressing
// per request.
import { brotliCompressSync, constants, gzipSync } from "node:zlib";
import { readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const dist = process.env.PELLIX_WEB_OUT || fileURLToPath(new URL("../dist", import.meta.url));
const compressible = /\.(js|css|svg|json|map)$/;

for (const folder of ["js", "css", "img"]) {
  let names;
  try {
    names = readdirSync(join(dist, folder));
  } catch {
    continue;
  }
  for (const name of names.filter((n) => compressible.test(n))) {
    const file = join(dist, folder, name);
    const data = readFileSync(file);
    if (data.length < 1024) continue;
    // mtime 0 and fixed levels: the same input always gives the same bytes.
    writeFileSync(`${file}.gz`, gzipSync(data, { level: 9 }));
    writeFileSync(
      `${file}.br`,
      brotliCompressSync(data, { params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: data.length } }),
    );
  }
}
