import { describe, expect, it } from "vitest";
import { extraText, itemRules, itemsOf, optionsOf, parseSaved, startValues } from "../src/utils/storageForm.js";
import { normaliseDomain, selectAllState, splitList } from "../src/utils/site.js";

// The forms as the server sends them for the built-in engines.
const forms = {
  native: { extra: [{ name: "root_path", etype: "input", dvalue: "", options: "", required: true, tip: true }] },
  alipan: {
    extra: [
      { name: "space_type", etype: "select", dvalue: "", options: "resource,backup", required: true, tip: true },
      { name: "root_id", etype: "input", dvalue: "root", options: "", required: true, tip: true },
      { name: "refresh_token", etype: "textarea", dvalue: "", options: "", required: true, tip: true },
      { name: "client_id", etype: "input", dvalue: "", options: "", required: false, tip: true },
    ],
  },
  "115disk": { extra: [] },
};

describe("storage form", () => {
  it("starts each item at its default, else empty", () => {
    expect(startValues(itemsOf(forms, "alipan"))).toEqual({ space_type: "", root_id: "root", refresh_token: "", client_id: "" });
    expect(startValues(itemsOf(forms, "115disk"))).toEqual({});
    expect(itemsOf(forms, "unknown")).toEqual([]);
  });

  it("saved values win over defaults, also an empty saved text; unknown saved keys are dropped", () => {
    const saved = parseSaved('{"root_id":"","refresh_token":"tok","client_id":7,"stale":"x"}');
    expect(startValues(itemsOf(forms, "alipan"), saved)).toEqual({ space_type: "", root_id: "", refresh_token: "tok", client_id: "7" });
  });

  it("reads broken or odd saved settings as none", () => {
    for (const text of ["", "not json", "[1,2]", "null", '"text"']) expect(parseSaved(text)).toEqual({});
  });

  it("switching engines and back keeps no typed values", () => {
    const values = startValues(itemsOf(forms, "native"));
    values.root_path = "/typed";
    startValues(itemsOf(forms, "alipan"));
    expect(startValues(itemsOf(forms, "native"))).toEqual({ root_path: "" });
  });

  it("sends the shown items as one JSON text, in item order", () => {
    const items = itemsOf(forms, "alipan");
    const text = extraText(items, { client_id: "c", root_id: "root", space_type: "backup", ignored: "z" });
    expect(text).toBe('{"space_type":"backup","root_id":"root","refresh_token":"","client_id":"c"}');
  });

  it("splits options and names the rule after the field", () => {
    const t = (k) => `<${k}>`;
    const [select, input, , optional] = itemsOf(forms, "alipan");
    expect(optionsOf(select)).toEqual(["resource", "backup"]);
    expect(optionsOf(input)).toEqual([]);
    expect(itemRules("alipan", select, t)[0].message).toBe("<storage.ruleMustChoose><alipan.lable_space_type>");
    expect(itemRules("alipan", input, t)[0].message).toBe("<storage.ruleMustRender><alipan.lable_root_id>");
    expect(itemRules("alipan", optional, t)).toEqual([]);
  });
});

describe("site domain", () => {
  it.each([
    ["", ""],
    ["   ", ""],
    ["pan.example.com", "http://pan.example.com"],
    ["pan.example.com///", "http://pan.example.com"],
    ["https://pan.example.com/", "https://pan.example.com"],
    ["http://10.0.0.2:8888/files/", "http://10.0.0.2:8888/files"],
    ["HTTPS://pan.example.com", "HTTPS://pan.example.com"],
  ])("%j is saved as %j", (typed, saved) => expect(normaliseDomain(typed)).toBe(saved));
});

describe("preview types", () => {
  it("select-all box: checked, partly checked, clear", () => {
    expect(selectAllState(["mp4", "mkv"], ["mp4", "mkv"])).toEqual({ all: true, partly: false });
    expect(selectAllState(["mp4", "avi"], ["mp4", "mkv"])).toEqual({ all: false, partly: true });
    expect(selectAllState(["avi"], ["mp4", "mkv"])).toEqual({ all: false, partly: false });
    expect(selectAllState([], [])).toEqual({ all: false, partly: false });
  });
  it("an empty preference checks nothing", () => {
    expect(splitList("")).toEqual([]);
    expect(splitList("mp4,,mkv")).toEqual(["mp4", "mkv"]);
  });
});
