import { ElMessageBox } from "element-plus";
import "element-plus/es/components/message-box/style/css";
import { t } from "../i18n/index.js";

// Asks before a change; resolves true on Confirm, false on Cancel or close.
export async function confirmed(text) {
  try {
    await ElMessageBox.confirm(text, t("dialog.warn"), {
      type: "warning",
      confirmButtonText: t("btn.confirm"),
      cancelButtonText: t("btn.cancel"),
    });
    return true;
  } catch {
    return false;
  }
}

// Fills the "#name" marks of a text; the values are plain text in a plain
// box, so nothing in them is read as markup.
export const fill = (text, values) => Object.entries(values).reduce((s, [k, v]) => s.split(`#${k}`).join(String(v)), text);
