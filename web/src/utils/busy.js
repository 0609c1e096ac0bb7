import { ref } from "vue";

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
