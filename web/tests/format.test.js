import { describe, expect, it } from "vitest";
import { formatSize, formatTime } from "../src/utils/format.js";
import { iconKind } from "../src/utils/fileType.js";
import { breadcrumb, isMarkdownAddress, sortNewestFirst } from "../src/utils/vpath.js";

describe("sizes", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.00 KB"],
    [1536, "1.50 KB"],
    [1048575, "1024.00 KB"],
    [1048576, "1.00 MB"],
    [1073741823, "1024.00 MB"],
    [1073741824, "1.00 GB"],
    [5 * 1099511627776, "5120.00 GB"],
  ])("%d bytes is %s", (size, text) => expect(formatSize(size)).toBe(text));
  it("a folder shows a dash whatever its size", () => expect(formatSize(4096, true)).toBe("-"));
});

describe("times", () => {
  it("local time, two-digit fields, 24-hour clock", () => {
    const d = new Date(2024, 0, 5, 7, 3, 9);
    expect(formatTime(d.toISOString())).toBe("2024-01-05 07:03:09");
    expect(formatTime(new Date(2024, 11, 31, 23, 59, 58).toISOString())).toBe("2024-12-31 23:59:58");
  });
  it("a missing or broken time shows nothing", () => {
    expect(formatTime("")).toBe("");
    expect(formatTime("yesterday")).toBe("");
  });
});

describe("type icons", () => {
  it.each([
    ["docs", true, "folder"],
    ["Makefile", false, "other"],
    ["report.PDF", false, "pdf"],
    ["a.b.docx", false, "word"],
    ["sheet.xlsm", false, "spreadsheet"],
    ["deck.pptx", false, "slides"],
    ["movie.MKV", false, "video"],
    ["song.opus", false, "audio"],
    ["pic.webp", false, "picture"],
    ["main.rs", false, "text"],
    ["backup.tar.gz", false, "archive"],
    ["disk.iso", false, "other"],
    [".bashrc", false, "other"],
  ])("%s", (name, isFolder, kind) => expect(iconKind(name, isFolder)).toBe(kind));
});

describe("paths", () => {
  it("breadcrumb links each segment to the path up to it", () => {
    expect(breadcrumb("/")).toEqual([]);
    expect(breadcrumb("/a/b c/d")).toEqual([
      { name: "a", path: "/a" },
      { name: "b c", path: "/a/b c" },
      { name: "d", path: "/a/b c/d" },
    ]);
  });
  it("root entries newest first, unreadable times last, input untouched", () => {
    const entries = [
      { name: "old", modified: "2020-01-01T00:00:00Z" },
      { name: "none", modified: "" },
      { name: "new", modified: "2024-01-01T00:00:00Z" },
    ];
    expect(sortNewestFirst(entries).map((e) => e.name)).toEqual(["new", "old", "none"]);
    expect(entries[0].name).toBe("old");
  });
  it.each([
    ["https://example.com/notes/top.md", true],
    ["http://example.com/top.md", true],
    ["https://example.com/top.txt", false],
    ["see https://example.com/top.md", false],
    ["# heading\nhttps://x/y.md", false],
  ])("announcement %j is an address: %s", (value, yes) => expect(isMarkdownAddress(value)).toBe(yes));
});
