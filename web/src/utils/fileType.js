// The icon kind of an entry, from its name alone (the preview follows ptype,
// not this).
const kinds = {
  pdf: ["pdf"],
  word: ["doc", "docm", "docx", "dot", "dotm", "dotx"],
  spreadsheet: ["csv", "xlam", "xls", "xlsb", "xlsm", "xlsx", "xlt", "xltm", "xltx"],
  slides: ["ppt", "pptx"],
  video: ["avi", "flv", "mkv", "mov", "mp4", "rmvb", "webm"],
  audio: ["flac", "m4a", "mp3", "ogg", "opus", "wav", "wma"],
  picture: ["bmp", "gif", "ico", "jpeg", "jpg", "png", "svg", "swf", "tiff", "webp"],
  text: [
    "ass", "bat", "c", "conf", "cpp", "go", "h", "hpp", "htm", "html", "ini", "java", "js", "log", "lrc", "md",
    "php", "py", "rs", "sh", "sql", "srt", "tsx", "txt", "vtt", "vue", "xml", "yaml", "yml",
  ],
  archive: ["7z", "bz2", "gz", "rar", "tar", "zip"],
};
const byExtension = new Map(Object.entries(kinds).flatMap(([kind, exts]) => exts.map((e) => [e, kind])));

export function extensionOf(name) {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

export function iconKind(name, isFolder) {
  if (isFolder) return "folder";
  if (!String(name).includes(".")) return "other";
  return byExtension.get(extensionOf(String(name))) ?? "other";
}

export const isMarkdownName = (name) => /\.md$/i.test(name);
