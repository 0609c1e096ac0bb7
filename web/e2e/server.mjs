// Starts the real pellix executable in a temporary folder of its own, with a
// config.ini for a free loopback port, and stops it again.
import { spawn } from "node:child_process";
import { copyFileSync, chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const adminPassword = "e2e-browser-admin";
export const jwtSecret = "e2eBrowserJwtSecret01";

function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.once("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function config(port, basePath) {
  const sections = {
    server: { host: "127.0.0.1", port: String(port), https: "false", ...(basePath ? { base_path: basePath } : {}) },
    database: { user: "", password: "", dbname: "runtime/data/veda.db", host: "", port: "0" },
    log: { enable: "true", filename: "runtime/logs/run.log", max_size: "10", max_backups: "5", max_age: "30", compress: "false", Level: "0", stdout: "false" },
    secure: { jwt_secret: jwtSecret, sign_key: "e2eBrowserSignKey01", admin_password: adminPassword },
  };
  return Object.entries(sections)
    .map(([name, keys]) => {
      const width = Math.max(...Object.keys(keys).map((k) => k.length));
      return `[${name}]\r\n` + Object.entries(keys).map(([k, v]) => `${k.padEnd(width)} = ${v}\r\n`).join("");
    })
    .join("\r\n");
}

// basePath: serve under that sub-path, as behind a reverse proxy; base then
// ends with it.
export async function startPellix(executable, { basePath = "" } = {}) {
  const root = mkdtempSync(join(tmpdir(), "pellix-web-e2e-"));
  const bin = join(root, "bin");
  mkdirSync(bin);
  copyFileSync(executable, join(bin, "pellix"));
  chmodSync(join(bin, "pellix"), 0o755);
  const port = await freePort();
  writeFileSync(join(bin, "config.ini"), config(port, basePath));
  const child = spawn(join(bin, "pellix"), [], { cwd: bin, stdio: "ignore" });
  const base = `http://127.0.0.1:${port}${basePath}`;
  const deadline = Date.now() + 30000;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`pellix exited with ${child.exitCode}`);
    try {
      if ((await fetch(`${base}/preference`)).ok) break;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) throw new Error("pellix did not start within 30 s");
    await new Promise((r) => setTimeout(r, 100));
  }
  return {
    base,
    root,
    async stop() {
      child.kill("SIGTERM");
      await new Promise((r) => (child.exitCode !== null ? r() : child.once("exit", r)));
      rmSync(root, { recursive: true, force: true });
    },
  };
}

// The JSON API as a test sets things up with it.
export async function apiCall(base, path, body, token = "") {
  const r = await fetch(base + path, {
    method: body === undefined ? "GET" : "POST",
    headers: { "Content-Type": "application/json", Authorization: token },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return r.json();
}

export async function adminToken(base) {
  const answer = await apiCall(base, "/admin/login", { username: "admin", password: adminPassword });
  if (answer.code !== 0) throw new Error(`sign-in failed: ${JSON.stringify(answer)}`);
  return answer.data.token;
}
