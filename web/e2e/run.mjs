// Browser tests of the web client: Debian's chromium, driven by
// playwright-core, against the real pellix executable on loopback with a
// local-disk storage made here.
//
//   node e2e/run.mjs <path to pellix> [name filter]
//
// PELLIX_WEB_SHOTS=<folder> also saves screenshots of the main pages there.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { chromium } from "playwright-core";
import { adminToken, apiCall, jwtSecret, startPellix } from "./server.mjs";

const executable = resolve(process.argv[2] || "../build/pellix");
const only = process.argv[3] || "";
const shots = process.env.PELLIX_WEB_SHOTS || "";
const chromiumPath = process.env.PELLIX_CHROMIUM || "/usr/bin/chromium";

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

function expect(cond, message) {
  if (!cond) throw new Error(message);
}

const png1x1 = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==", "base64");
const xssName = "<img src=x onerror=alert(1)>.md";

function makeFixture() {
  const dir = mkdtempSync(join(tmpdir(), "pellix-web-files-"));
  const put = (rel, content) => {
    mkdirSync(join(dir, rel, ".."), { recursive: true });
    writeFileSync(join(dir, rel), content);
  };
  put("photo.png", png1x1);
  put("clip.mp4", Buffer.alloc(2048));
  put("song.mp3", Buffer.alloc(2048));
  put("notes.txt", "first line of notes\nsecond line\n");
  put("GUIDE.MD", "# Guide heading\n\nSome **bold** text.\n\n```js\nconst x = 1;\n```\n");
  put("data.bin", Buffer.alloc(1536));
  put(xssName, "# named badly\n");
  put("readme.md", "bottom text\n\n<script>window.__xss = 'script'</script>\n<img src=x onerror=\"window.__xss='img'\">\n");
  put("secret/hidden.txt", "hidden");
  for (let i = 0; i < 10000; i++) put(`many/file-${String(i).padStart(5, "0")}.txt`, "");
  return dir;
}

async function setUp(base, dir) {
  const token = await adminToken(base);
  const guest = await apiCall(base, "/admin/user/enable", { id: 2, username: "guest", role: 9, enable: true }, token);
  expect(guest.code === 0, `guest: ${JSON.stringify(guest)}`);
  const mount = await apiCall(base, "/admin/storage/mount", { mount_path: "/local", engine: "native", extra: JSON.stringify({ root_path: dir }), remark: "" }, token);
  expect(mount.code === 0, `mount: ${JSON.stringify(mount)}`);
  const folder = await apiCall(base, "/admin/folder/add_setting", { folder: "/local/secret", write: false, password: "open-sesame", topmd: "", readme: "" }, token);
  expect(folder.code === 0, `folder setting: ${JSON.stringify(folder)}`);
  // /local: the top announcement is the address of a Markdown file, the
  // bottom one Markdown text with markup that must not run.
  const topmd = `${base}/dist/doc/README.md`;
  const announce = await apiCall(base, "/admin/folder/add_setting", { folder: "/local", write: false, password: "", topmd, readme: "bottom <b>announcement</b>\n\n<script>window.__xss = 'readme'</script><img src=x onerror=\"window.__xss='readme-img'\">" }, token);
  expect(announce.code === 0, `announcement: ${JSON.stringify(announce)}`);
  return token;
}

// A fresh page with empty storage; the language is fixed unless asked.
async function newPage(context, base, { lang = "en" } = {}) {
  const page = await context.newPage();
  page.alerts = [];
  page.on("dialog", (d) => {
    page.alerts.push(d.message());
    d.dismiss().catch(() => {});
  });
  await page.goto(`${base}/@docs`);
  await page.evaluate((lang) => {
    localStorage.clear();
    if (lang) localStorage.setItem("lang", lang);
  }, lang);
  return page;
}

const toast = async (page, text) => {
  await page.locator(".el-message", { hasText: text }).first().waitFor({ timeout: 5000 });
};
const row = (page, name) => page.locator(`.file-row[data-name="${name.replace(/"/g, '\\"')}"]`);
async function shot(page, name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await page.waitForTimeout(300);
  await page.screenshot({ path: join(shots, `${name}.png`), fullPage: false });
}

test("first load stays small and leaves heavy previews unloaded", async ({ context, base }) => {
  const page = await newPage(context, base);
  await page.goto(`${base}/`);
  await row(page, "local").waitFor();
  await page.waitForLoadState("networkidle");
  const loaded = await page.evaluate(() =>
    performance
      .getEntriesByType("resource")
      .filter((e) => /\/dist\/(js|css)\//.test(e.name))
      .map((e) => ({ url: e.name, wire: e.encodedBodySize, plain: e.decodedBodySize })),
  );
  const wire = loaded.reduce((n, r) => n + r.wire, 0);
  const plain = loaded.reduce((n, r) => n + r.plain, 0);
  console.log(`    first load: ${loaded.length} scripts and style sheets, ${(wire / 1024).toFixed(1)} KiB on the wire (${(plain / 1024).toFixed(1)} KiB unpacked)`);
  expect(wire > 0 && wire <= 250 * 1024, `first load transfers ${wire} bytes`);
  expect(wire < plain / 2, "scripts and style sheets sent uncompressed");
  const heavy = loaded.filter((r) => /(CodeView|markdown|VideoPreview|AudioPreview)\./.test(r.url));
  expect(heavy.length === 0, `heavy chunks on first load: ${heavy.map((r) => r.url)}`);
  await page.close();
});

test("sign-in: refused with a toast, then signed in; the sign-in page then leads to the profile", async ({ context, base, adminPassword }) => {
  const page = await newPage(context, base);
  await page.goto(`${base}/@admin/login`);
  await page.locator("[data-test=login]").click();
  await page.getByText("Username cannot be empty").waitFor();
  await page.locator("[data-test=username]").fill("admin");
  await page.locator("[data-test=password]").fill("wrong");
  await shot(page, "login-en");
  await page.locator("[data-test=login]").click();
  await toast(page, "Account or password error");
  expect(page.url().endsWith("/@admin/login"), "left the sign-in page");
  await page.locator("[data-test=password]").fill(adminPassword);
  await page.locator("[data-test=login]").click();
  await page.waitForURL(`${base}/@admin/home`);
  expect((await page.evaluate(() => localStorage.getItem("token"))).split(".").length === 3, "token not stored");
  await page.goto(`${base}/@admin/login`);
  await page.waitForURL(`${base}/@admin/home`);
  await page.close();
});

test("browse: root, a mounted folder, breadcrumb, sizes and times", async ({ context, base }) => {
  const page = await newPage(context, base);
  await page.goto(`${base}/`);
  await row(page, "local").click();
  await page.waitForURL(`${base}/local`);
  await row(page, "data.bin").waitFor();
  expect((await row(page, "data.bin").locator(".col-size").textContent()) === "1.50 KB", "size of data.bin");
  expect(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/.test(await row(page, "data.bin").locator(".col-modified").textContent()), "time format");
  expect((await row(page, "secret").locator(".col-size").textContent()) === "-", "folder size");
  await shot(page, "browser-en");
  await page.setViewportSize({ width: 390, height: 844 });
  await shot(page, "browser-phone-en");
  await page.setViewportSize({ width: 1280, height: 800 });
  await row(page, "many").click();
  await row(page, "file-00000.txt").waitFor();
  await page.locator(".crumbs a", { hasText: "local" }).click();
  await page.waitForURL(`${base}/local`);
  await row(page, "notes.txt").waitFor();
  await page.goBack();
  await row(page, "file-00000.txt").waitFor();
  await page.close();
});

test("previews: picture, video, audio, text, Markdown, other; Copy link", async ({ context, base }) => {
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: base });
  const page = await newPage(context, base);
  await page.goto(`${base}/local`);

  await row(page, "photo.png").click();
  const img = page.locator(".preview__picture img");
  await img.waitFor();
  await page.waitForFunction(() => document.querySelector(".preview__picture img")?.naturalWidth === 1);
  await page.locator("[data-test=copy-link]").click();
  await toast(page, "copy success");
  const link = await page.evaluate(() => navigator.clipboard.readText());
  const src = await img.evaluate((e) => e.src);
  expect(link === src && link.includes("/d/local/photo.png") | link.includes("photo.png"), `copied ${link}, picture at ${src}`);
  expect((await fetch(link)).status === 200, "copied link does not download");

  await page.goto(`${base}/local/clip.mp4`);
  await page.locator(".art-video-player video").waitFor({ state: "attached" });
  expect((await page.locator(".art-video-player video").getAttribute("src"))?.includes("clip.mp4"), "video source");
  expect((await page.locator(".players__item").evaluateAll((els) => els.map((e) => e.title))).join() === "PotPlayer,Infuse,MX Player,nPlayer,VLC", "player icons");
  await shot(page, "preview-video-en");

  await page.goto(`${base}/local/song.mp3`);
  await page.locator(".aplayer-title", { hasText: "song.mp3" }).waitFor();

  await page.goto(`${base}/local/notes.txt`);
  await page.locator(".cm-content", { hasText: "second line" }).waitFor();
  expect(await page.locator(".cm-lineNumbers").count() > 0, "line numbers on a wide window");
  await shot(page, "preview-text-en");

  await page.goto(`${base}/local/GUIDE.MD`);
  await page.locator(".markdown-body h1", { hasText: "Guide heading" }).waitFor();
  expect(await page.locator(".markdown-body pre.hljs").count() === 1, "code block not highlighted");

  await page.goto(`${base}/local/data.bin`);
  await page.locator(".preview__other-meta", { hasText: "1.50 KB / " }).waitFor();
  await page.evaluate(() => (window.open = (url, target) => (window.__opened = [url, target])));
  await page.locator(".preview__other .el-button").click();
  const [opened, target] = await page.evaluate(() => window.__opened);
  expect(opened.includes("data.bin") && target === "_blank", `Download opened ${opened} in ${target}`);
  await page.close();
});

test("protected folder: wrong password, right password, remembered on reload", async ({ context, base }) => {
  const page = await newPage(context, base);
  await page.goto(`${base}/local/secret`);
  await page.locator("[data-test=access-pwd]").fill("nope");
  await page.locator("[data-test=access-confirm]").click();
  await toast(page, "Access password error");
  await shot(page, "password-en");
  await page.locator("[data-test=access-pwd]").fill("open-sesame");
  await page.locator("[data-test=access-confirm]").click();
  await row(page, "hidden.txt").waitFor();
  expect((await page.evaluate(() => localStorage.getItem("access_pwd"))) === "open-sesame", "password not stored");
  await page.reload();
  await row(page, "hidden.txt").waitFor();
  expect((await page.locator("[data-test=access-pwd]").count()) === 0, "asked again after reload");
  await row(page, "hidden.txt").click();
  await page.locator(".cm-content", { hasText: "hidden" }).waitFor();
  await page.close();
});

test("an expired token signs out with a toast", async ({ context, base }) => {
  const page = await newPage(context, base);
  const b64 = (o) => Buffer.from(JSON.stringify(o)).toString("base64url");
  const expired = `${b64({ alg: "HS256", typ: "JWT" })}.${b64({ username: "admin", exp: 1000, iat: 900, nbf: 900 })}.${jwtSecret && "c2lnbmF0dXJl"}`;
  await page.evaluate((t) => localStorage.setItem("token", t), expired);
  await page.goto(`${base}/local`);
  await toast(page, "Token is expired");
  await page.waitForURL(`${base}/@admin/login`);
  expect((await page.evaluate(() => localStorage.getItem("token"))) === "", "token kept");
  await page.close();
});

test("language: Chinese from the switch, kept over a reload", async ({ context, base }) => {
  const page = await newPage(context, base);
  await page.goto(`${base}/local`);
  await page.locator(".file-table__head", { hasText: "Modified" }).waitFor();
  await page.locator("[data-test=lang-switch]").click();
  await page.locator(".el-dropdown-menu__item", { hasText: "中文" }).click();
  await page.locator(".file-table__head", { hasText: "修改时间" }).waitFor();
  await page.reload();
  await page.locator(".file-table__head", { hasText: "修改时间" }).waitFor();
  await shot(page, "browser-zh");
  await page.setViewportSize({ width: 390, height: 844 });
  await shot(page, "browser-phone-zh");
  await page.goto(`${base}/@admin/login`);
  await page.getByText("登录到Pellix").waitFor();
  await shot(page, "login-zh");
  await page.close();
});

test("file names and Markdown from the server run nothing", async ({ context, base }) => {
  const page = await newPage(context, base);
  await page.goto(`${base}/local`);
  await row(page, xssName).waitFor();
  await shot(page, "announce-en");
  await page.locator(".announce .markdown-body h1", { hasText: "Pellix" }).waitFor();
  await page.locator(".announce .markdown-body b", { hasText: "announcement" }).waitFor();
  await row(page, xssName).click();
  await page.locator(".markdown-body h1", { hasText: "named badly" }).waitFor();
  await page.goto(`${base}/local/readme.md`);
  await page.locator(".markdown-body", { hasText: "bottom text" }).waitFor();
  await page.waitForTimeout(300);
  expect(page.alerts.length === 0, `alerts: ${page.alerts}`);
  expect((await page.evaluate(() => window.__xss)) === undefined, "script from Markdown ran");
  expect((await page.locator(".markdown-body script").count()) === 0, "script element kept");
  await page.close();
});

test("the site notice and the documentation page", async ({ context, base, token }) => {
  const site = await apiCall(base, "/admin/preference/site_get", undefined, token);
  const prefs = Object.fromEntries(site.data.data.map((p) => [p.key, p.value]));
  const update = (notice) =>
    apiCall(base, "/admin/preference/site_update", { title: prefs.site_title, logo: "", favicon: "", domain: "", notice, global_sign: false, sign_expiration: 4 }, token);
  expect((await update("**Maintenance** tonight <img src=x onerror=alert(2)>")).code === 0, "notice not saved");
  try {
    const page = await newPage(context, base);
    await page.goto(`${base}/`);
    await page.locator(".site-notice strong", { hasText: "Maintenance" }).waitFor();
    expect(page.alerts.length === 0, "notice ran a script");
    await page.goto(`${base}/@docs`);
    await page.locator(".markdown-body h1", { hasText: "Pellix" }).waitFor();
    await page.close();
  } finally {
    await update("");
  }
});

test("ten thousand entries render and scroll (measured)", async ({ context, base }) => {
  const page = await newPage(context, base);
  await page.goto(`${base}/local`);
  await row(page, "many").waitFor();
  const answered = page.waitForResponse((r) => r.url().endsWith("/file/list")).then(() => page.evaluate(() => performance.now()));
  await row(page, "many").click();
  const answerAt = await answered;
  await row(page, "file-00000.txt").waitFor();
  const shownAt = await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(performance.now()))));
  const rows = await page.locator(".file-row").count();
  expect(rows < 200, `${rows} rows in the page for 10,000 entries`);
  const fps = await page.evaluate(async () => {
    // A brisk, steady scroll: 4,000 pixels a second, about 80 rows.
    const start = performance.now();
    const end = start + 2000;
    let frames = 0;
    await new Promise((done) => {
      const step = () => {
        frames++;
        window.scrollTo(0, ((performance.now() - start) / 1000) * 4000);
        if (performance.now() < end) requestAnimationFrame(step);
        else done();
      };
      requestAnimationFrame(step);
    });
    return frames / 2;
  });
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  await row(page, "file-09999.txt").waitFor();
  console.log(`    10,000 entries: table drawn ${(shownAt - answerAt).toFixed(0)} ms after the answer; ${fps.toFixed(0)} frames/s while scrolling`);
  await page.close();
});

async function main() {
  const dir = makeFixture();
  const server = await startPellix(executable);
  const userData = mkdtempSync(join(tmpdir(), "pellix-chromium-"));
  let context;
  let passed = 0;
  let failed = 0;
  try {
    const token = await setUp(server.base, dir);
    context = await chromium.launchPersistentContext(userData, {
      executablePath: chromiumPath,
      headless: true,
      viewport: { width: 1280, height: 800 },
      args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
    });
    context.setDefaultTimeout(8000);
    const env = { context, base: server.base, token, adminPassword: (await import("./server.mjs")).adminPassword };
    for (const t of tests.filter((t) => t.name.includes(only))) {
      try {
        await t.fn(env);
        passed++;
        console.log(`ok   ${t.name}`);
      } catch (err) {
        failed++;
        console.log(`FAIL ${t.name}\n     ${err.stack || err}`);
        for (const p of context.pages()) await p.close().catch(() => {});
      }
    }
  } finally {
    await context?.close().catch(() => {});
    await server.stop();
    rmSync(userData, { recursive: true, force: true });
    rmSync(dir, { recursive: true, force: true });
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
