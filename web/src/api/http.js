import axios from "axios";
import { toastError } from "../utils/toast.js";
import { ApiError, interpretEnvelope, interpretFailure } from "./answer.js";
import { useStore } from "../store.js";
import { router } from "../router.js";
import { t } from "../i18n/index.js";
import { base } from "../utils/base.js";

const client = axios.create({ baseURL: base || undefined, timeout: 5000, headers: { "Content-Type": "application/json" } });

client.interceptors.request.use((config) => {
  config.headers.Authorization = useStore().token || "";
  return config;
});

const deps = {
  signOut() {
    useStore().setToken("");
    router.push("/@admin/login");
  },
  toast: toastError,
  t,
};

// A call that yields nothing: the page awaiting it simply stops there.
const never = new Promise(() => {});

function settle(outcome) {
  if (outcome.silent) return never;
  if (outcome.error) return Promise.reject(outcome.error);
  return outcome.value;
}

async function call(method, url, body, raw) {
  let response;
  try {
    response = await client.request({ method, url, data: body });
  } catch (err) {
    return settle(interpretFailure(err, deps));
  }
  return settle(interpretEnvelope(response.data, raw, deps));
}

export const get = (url, { raw = false } = {}) => call("get", url, undefined, raw);
export const post = (url, body, { raw = false } = {}) => call("post", url, body ?? {}, raw);

// Plain GET of a text (a preview, an announcement address): no token and no
// answer handling; a status other than 200 or a failure gives "".
export async function fetchText(url) {
  try {
    const r = await fetch(url, { credentials: "omit", referrerPolicy: "same-origin" });
    return r.status === 200 ? await r.text() : "";
  } catch {
    return "";
  }
}

// Failed calls have already been shown to the user; pages that have nothing
// more to do with them need not catch them.
window.addEventListener("unhandledrejection", (e) => {
  if (e.reason instanceof ApiError) e.preventDefault();
});
