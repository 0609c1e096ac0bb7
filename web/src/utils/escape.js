// Text for the few third-party widgets that write what they are given into
// the page as HTML (the audio player's title): markup characters become
// entities, so the widget shows them as typed and nothing in them runs.
const entities = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

export const escapeHtml = (text) => String(text ?? "").replace(/[&<>"']/g, (c) => entities[c]);
