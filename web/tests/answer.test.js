import { describe, expect, it, vi } from "vitest";
import { interpretEnvelope, interpretFailure } from "../src/api/answer.js";
import { guard } from "../src/guard.js";
import { pickLanguage } from "../src/i18n/index.js";
import en from "../src/i18n/en.js";
import zh from "../src/i18n/zh.js";

function deps() {
  return { signOut: vi.fn(), toast: vi.fn(), t: (key) => `T(${key})` };
}

describe("answer handling", () => {
  it.each([
    ["errTokenExpired", "T(resp.errTokenExpired)"],
    ["errTokenInvalid", "T(resp.errTokenInvalid)"],
    ["account disabled", "account disabled"],
  ])("401 %s signs out and shows %s", (msg, shown) => {
    const d = deps();
    expect(interpretEnvelope({ code: 401, msg, data: null }, true, d)).toEqual({ silent: true });
    expect(d.signOut).toHaveBeenCalledOnce();
    expect(d.toast).toHaveBeenCalledWith(shown);
  });

  it("401 errMustLogin signs out without a toast", () => {
    const d = deps();
    expect(interpretEnvelope({ code: 401, msg: "errMustLogin" }, false, d)).toEqual({ silent: true });
    expect(d.signOut).toHaveBeenCalledOnce();
    expect(d.toast).not.toHaveBeenCalled();
  });

  it("raw calls get the whole envelope, errors included, and no toast", () => {
    const d = deps();
    const env = { code: 403, msg: "errAccessPwd", data: null };
    expect(interpretEnvelope(env, true, d)).toEqual({ value: env });
    expect(d.toast).not.toHaveBeenCalled();
  });

  it("code 0 hands over data", () => {
    expect(interpretEnvelope({ code: 0, msg: "success", data: { token: "t" } }, false, deps())).toEqual({ value: { token: "t" } });
  });

  it.each([
    ["errAuthAccount", "T(resp.errAuthAccount)"],
    ["errAccessPwd", "errAccessPwd"],
    ["record not found", "record not found"],
  ])("code 400 %s fails the call with toast %s", (msg, shown) => {
    const d = deps();
    const out = interpretEnvelope({ code: 400, msg }, false, d);
    expect(out.error.message).toBe(shown);
    expect(d.toast).toHaveBeenCalledWith(shown);
    expect(d.signOut).not.toHaveBeenCalled();
  });

  it("a failed exchange shows the status text only when there was an answer", () => {
    const d = deps();
    expect(interpretFailure({ response: { status: 502, statusText: "Bad Gateway" } }, d).error).toBeTruthy();
    expect(d.toast).toHaveBeenCalledWith("Bad Gateway");
    const held = deps();
    const tooMany = { status: 429, statusText: "Too Many Requests", data: { code: 429, msg: "too many failed sign-ins, try again later" } };
    expect(interpretFailure({ response: tooMany }, held).error.message).toBe("T(resp.tooManySignIns)");
    expect(held.toast).toHaveBeenCalledWith("T(resp.tooManySignIns)");
    const guessed = { ...tooMany, data: { code: 429, msg: "too many wrong folder passwords, try again later" } };
    expect(interpretFailure({ response: guessed }, deps()).error.message).toBe("T(resp.tooManyFolderPasswords)");
    const quiet = deps();
    expect(interpretFailure({ message: "timeout of 5000ms exceeded" }, quiet).error.message).toContain("timeout");
    expect(quiet.toast).not.toHaveBeenCalled();
  });
});

describe("navigation guard", () => {
  it.each([
    ["token", "/@admin/login", "/@admin", "/@admin/user"],
    ["token", "/@admin/storage", true, "/@admin/storage"],
    ["token", "/local/a", true, "/@admin/user"],
    ["", "/@admin/login", true, "/@admin/user"],
    ["", "/@admin/folder", true, "/@admin/folder"],
  ])("token %j to %s gives %s", (token, path, result, active) => {
    const store = { token, adminPath: "/@admin/user" };
    expect(guard({ path }, store)).toBe(result);
    expect(store.adminPath).toBe(active);
  });
});

describe("language", () => {
  it.each([
    ["en", "zh-CN", "en"],
    ["zh", "en-US", "zh"],
    ["fr", "zh-TW", "zh"],
    [null, "en-GB", "en"],
    [null, undefined, "en"],
  ])("stored %j, browser %j: %s", (stored, browser, lang) => expect(pickLanguage(stored, browser)).toBe(lang));

  it("both languages hold the same keys", () => {
    const keys = (o, p = "") => Object.entries(o).flatMap(([k, v]) => (typeof v === "object" ? keys(v, `${p}${k}.`) : [`${p}${k}`])).sort();
    expect(keys(zh)).toEqual(keys(en));
  });
});
