const pad = (n) => String(n).padStart(2, "0");

// "YYYY-MM-DD HH:mm:ss" in local time; "" for a missing or unreadable time.
export function formatTime(value) {
  if (!value) return "";
  const d = new Date(value);
  if (Number.isNaN(d.getTime())) return "";
  const date = `${String(d.getFullYear()).padStart(4, "0")}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
  return `${date} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

const KB = 1024;
const MB = KB * 1024;
const GB = MB * 1024;

export function formatSize(size, isFolder = false) {
  if (isFolder) return "-";
  const n = Number(size) || 0;
  if (n < KB) return `${n} B`;
  if (n < MB) return `${(n / KB).toFixed(2)} KB`;
  if (n < GB) return `${(n / MB).toFixed(2)} MB`;
  return `${(n / GB).toFixed(2)} GB`;
}
