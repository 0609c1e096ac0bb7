import { describe, expect, it } from "vitest";
import { safeLink } from "../src/utils/link.js";

describe("download addresses the page follows", () => {
  const page = "http://files.example.org/pellix/local/a.mp3";
  it.each([
    ["http://files.example.org/pellix/fd/local/a.mp3?sig=x", "http://files.example.org/pellix/fd/local/a.mp3?sig=x"],
    ["https://cdn.example.net/a.mp3", "https://cdn.example.net/a.mp3"],
    ["/pellix/fd/local/a.mp3", "http://files.example.org/pellix/fd/local/a.mp3"],
    ["javascript:alert(1)", ""],
    [" JavaScript:alert(1)", ""],
    ["java\tscript:alert(1)", ""],
    ["data:text/html,<script>alert(1)</script>", ""],
    ["vbscript:msgbox(1)", ""],
    ["http://[broken", ""],
    ["", ""],
    [null, ""],
  ])("%j gives %j", (url, expected) => expect(safeLink(url, page)).toBe(expected));
});
