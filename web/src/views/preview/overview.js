// An overview strip beside the code view: the whole document drawn small,
// the visible part marked, and a click or drag on it scrolls there.
import { ViewPlugin } from "@codemirror/view";

const width = 64;

class Overview {
  constructor(view) {
    this.view = view;
    this.canvas = document.createElement("canvas");
    this.canvas.className = "cm-overview";
    Object.assign(this.canvas.style, { position: "absolute", top: "0", right: "0", width: `${width}px`, height: "100%", cursor: "pointer", background: "#f8fafc", borderLeft: "1px solid #e5e7eb" });
    view.dom.style.position = "relative";
    view.scrollDOM.style.marginRight = `${width}px`;
    view.dom.appendChild(this.canvas);
    this.onPointer = (e) => {
      if (e.type === "pointermove" && !(e.buttons & 1)) return;
      const rect = this.canvas.getBoundingClientRect();
      const share = Math.min(1, Math.max(0, (e.clientY - rect.top) / rect.height));
      const scroller = this.view.scrollDOM;
      scroller.scrollTop = share * scroller.scrollHeight - scroller.clientHeight / 2;
    };
    this.canvas.addEventListener("pointerdown", this.onPointer);
    this.canvas.addEventListener("pointermove", this.onPointer);
    this.onScroll = () => this.schedule();
    view.scrollDOM.addEventListener("scroll", this.onScroll, { passive: true });
    this.schedule();
  }
  update(u) {
    if (u.docChanged || u.geometryChanged || u.viewportChanged) this.schedule();
  }
  schedule() {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.draw();
    });
  }
  draw() {
    const { canvas, view } = this;
    const h = view.dom.clientHeight;
    const ratio = window.devicePixelRatio || 1;
    canvas.width = width * ratio;
    canvas.height = h * ratio;
    const ctx = canvas.getContext("2d");
    ctx.scale(ratio, ratio);
    const doc = view.state.doc;
    const lines = doc.lines;
    // At most one bar per pixel row: long files are sampled.
    const rowHeight = Math.max(1, Math.min(3, h / lines));
    const rows = Math.min(lines, Math.floor(h / rowHeight));
    ctx.fillStyle = "#cbd5e1";
    for (let r = 0; r < rows; r++) {
      const line = doc.line(1 + Math.floor((r * lines) / rows));
      const indent = line.text.length - line.text.trimStart().length;
      const len = Math.min(60, line.text.trim().length);
      if (len) ctx.fillRect(4 + Math.min(indent, 20) * 0.8, r * rowHeight, len * 0.8, Math.max(1, rowHeight - 1));
    }
    const s = view.scrollDOM;
    if (s.scrollHeight > s.clientHeight) {
      const usedHeight = rows * rowHeight;
      ctx.fillStyle = "rgba(64, 158, 255, 0.18)";
      ctx.fillRect(0, (s.scrollTop / s.scrollHeight) * usedHeight, width, Math.max(8, (s.clientHeight / s.scrollHeight) * usedHeight));
    }
  }
  destroy() {
    cancelAnimationFrame(this.frame);
    this.view.scrollDOM.removeEventListener("scroll", this.onScroll);
    this.canvas.remove();
  }
}

export const overviewStrip = () => ViewPlugin.fromClass(Overview);
