import { ElMessage } from "element-plus";
import "element-plus/es/components/message/style/css";

export const toastError = (text) => ElMessage({ type: "error", message: String(text ?? ""), grouping: true });
export const toastSuccess = (text) => ElMessage({ type: "success", message: String(text ?? ""), grouping: true });
