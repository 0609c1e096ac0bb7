import { createApp } from "vue";
import { createPinia } from "pinia";
import "element-plus/theme-chalk/base.css";
import "./style.css";
import App from "./App.vue";
import { i18n } from "./i18n/index.js";
import { router } from "./router.js";
import { useStore } from "./store.js";

const app = createApp(App);
app.use(createPinia());
app.use(i18n);
useStore().initLanguage();
app.use(router);
app.mount("#app");
