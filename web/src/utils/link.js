// A download address as the page may use it. Addresses come from the server
// and, for peer and cloud storages, from whatever those answered: only http
// and https are followed, resolved against the page; anything else
// (javascript:, data:, a broken address) gives "", which the previews treat
// as "no link".
export function safeLink(url, base = window.location.href) {
  const text = String(url ?? "");
  if (!text) return "";
  try {
    const u = new URL(text, base);
    return u.protocol === "http:" || u.protocol === "https:" ? u.href : "";
  } catch {
    return "";
  }
}
