// What the administration forms share: a loading flag while the stored
// values arrive, a saving flag while a save is under way, and what a save
// does with its outcome.
import { computed, onMounted, ref } from "vue";
import { useRoute, useRouter } from "vue-router";
import { useI18n } from "vue-i18n";
import { useBusy } from "../../utils/busy.js";
import { toastSuccess } from "../../utils/toast.js";

// A form of preferences (site, preview types): load() fills it when the page
// opens; submit() sends it with save() and shows "save success".
export function usePreferenceForm({ load, save }) {
  const { t } = useI18n();
  const { busy: loading, during: whileLoading } = useBusy();
  const { busy: saving, during: whileSaving } = useBusy();
  onMounted(() => whileLoading(load));
  async function submit() {
    await whileSaving(save);
    toastSuccess(t("msg.saveSuccess"));
  }
  return { loading, saving, submit };
}

// A form of one record of a list (a storage, a folder setting), adding one or,
// under the route editRoute, editing the one whose id is in the address.
// load(record) fills the form, with null when adding; submit(body) checks the
// form, sends body() to update or add, and returns to listPath once saved (a
// refused save keeps what was typed).
export function useRecordForm({ editRoute, listPath, get, add, update, load }) {
  const { t } = useI18n();
  const route = useRoute();
  const router = useRouter();
  const form = ref(null);
  const record = ref(null);
  const editing = computed(() => route.name === editRoute);
  const { busy: loading, during: whileLoading } = useBusy();
  const { busy: saving, during: whileSaving } = useBusy();

  onMounted(() =>
    whileLoading(async () => {
      if (editing.value) record.value = await get(route.params.id);
      await load(record.value);
    }),
  );

  async function submit(body) {
    if (!(await form.value.validate().catch(() => false))) return;
    const sent = { ...(record.value ?? {}), ...body() };
    const adding = !editing.value;
    try {
      await whileSaving(() => (adding ? add(sent) : update(sent)));
    } catch {
      return; // refused: the answer handling has said why, the form keeps what was typed
    }
    toastSuccess(t(adding ? "msg.addSuccess" : "msg.modifySuccess"));
    router.push(listPath);
  }
  return { form, record, editing, loading, saving, submit };
}

