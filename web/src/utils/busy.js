import { ref } from "vue";
import { toastSuccess } from "./toast.js";

// A flag that is up while a piece of work runs: a spinner over a page, a
// button's loading state.
export function useBusy() {
  const busy = ref(false);
  async function during(work) {
    busy.value = true;
    try {
      return await work();
    } finally {
      busy.value = false;
    }
  }
  return { busy, during };
}

// Sends a record form: update when editing, else add. A refused save leaves
// the form as typed (the answer handling shows why); a saved one shows its
// toast and returns to the list.
export async function saveRecord({ editing, update, add, back, t }) {
  try {
    await (editing ? update() : add());
  } catch {
    return false;
  }
  toastSuccess(t(editing ? "msg.modifySuccess" : "msg.addSuccess"));
  back();
  return true;
}
