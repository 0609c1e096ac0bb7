import { defineStore } from "pinia";
import { keys, read, write } from "./storage.js";
import { i18n, pickLanguage } from "./i18n/index.js";

let prefsLoading = null;

export const useStore = defineStore("main", {
  state: () => ({
    token: read(keys.token) || "",
    lang: "en",
    sider: read(keys.sider),
    adminPath: "/@admin/user",
    prefs: null,
    accessPwd: read(keys.accessPwd) || "",
  }),
  actions: {
    initLanguage() {
      this.setLang(pickLanguage(read(keys.lang), navigator.language));
    },
    setLang(lang) {
      this.lang = lang;
      i18n.global.locale.value = lang;
      document.documentElement.lang = lang === "zh" ? "zh-CN" : "en";
      write(keys.lang, lang);
    },
    setToken(token) {
      this.token = token || "";
      write(keys.token, this.token);
    },
    setSider(open) {
      this.sider = open ? "true" : "false";
      write(keys.sider, this.sider);
    },
    setAccessPwd(pwd) {
      this.accessPwd = pwd;
      write(keys.accessPwd, pwd);
    },
    // One request per page load, shared by every page that asks.
    loadPrefs(fetchPrefs) {
      if (this.prefs) return Promise.resolve(this.prefs);
      if (!prefsLoading) {
        prefsLoading = fetchPrefs()
          .then((prefs) => (this.prefs = prefs || {}))
          .catch(() => {
            prefsLoading = null;
            return {};
          });
      }
      return prefsLoading;
    },
  },
});
