import { describe, expect, it } from "vitest";
import { appUrl, readBase } from "../src/utils/base.js";

describe("the base path the server is served under", () => {
  it("is read from the page, and is empty when the page names none", () => {
    const page = new DOMParser().parseFromString('<head><meta name="pellix-base" content="/pellix"></head>', "text/html");
    expect(readBase(page)).toBe("/pellix");
    expect(readBase(new DOMParser().parseFromString("<head></head>", "text/html"))).toBe("");
  });

  it.each([
    ["/@docs", "/pellix", "/pellix/@docs"],
    ["/", "/pellix", "/pellix/"],
    ["/@docs", "", "/@docs"],
    ["https://docs.example.org/", "/pellix", "https://docs.example.org/"],
    ["//cdn.example.org/x", "/pellix", "//cdn.example.org/x"],
    ["relative/page", "/pellix", "relative/page"],
  ])("%s under %s is %s", (path, base, want) => expect(appUrl(path, base)).toBe(want));
});
