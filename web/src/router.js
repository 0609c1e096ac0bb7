import { createRouter, createWebHistory } from "vue-router";
import { useStore } from "./store.js";
import { guard } from "./guard.js";
import Browser from "./views/Browser.vue";
import { base } from "./utils/base.js";

const Admin = () => import("./views/admin/AdminLayout.vue");
const page = (name, load) => ({ name, load });
const adminPages = [
  page("home", () => import("./views/admin/Profile.vue")),
  page("user", () => import("./views/admin/Users.vue")),
  page("storage", () => import("./views/admin/Storages.vue")),
  page("mountstorage", () => import("./views/admin/StorageForm.vue")),
  page("editstorage", () => import("./views/admin/StorageForm.vue")),
  page("folder", () => import("./views/admin/Folders.vue")),
  page("addfolder", () => import("./views/admin/FolderForm.vue")),
  page("editfolder", () => import("./views/admin/FolderForm.vue")),
  page("backup", () => import("./views/admin/Backup.vue")),
  page("site", () => import("./views/admin/SitePrefs.vue")),
  page("display", () => import("./views/admin/DisplayPrefs.vue")),
];
const adminPaths = {
  home: "home",
  user: "user",
  storage: "storage",
  mountstorage: "storage/mount",
  editstorage: "storage/edit/:id",
  folder: "folder",
  addfolder: "folder/add",
  editfolder: "folder/edit/:id",
  backup: "backup",
  site: "preference/site",
  display: "preference/display",
};

export const routes = [
  { path: "/@admin/login", name: "Login", component: () => import("./views/Login.vue") },
  { path: "/@docs", component: () => import("./views/Docs.vue") },
  {
    path: "/@admin",
    name: "admin",
    component: Admin,
    redirect: "/@admin/home",
    children: adminPages.map((p) => ({ path: adminPaths[p.name], name: p.name, component: p.load })),
  },
  { path: "/", component: Browser, meta: { browser: true } },
  { path: "/:storageKey/:fullpath(.*)*", name: "browse", component: Browser, meta: { browser: true } },
];

export const router = createRouter({
  history: createWebHistory(base + "/"),
  routes,
  scrollBehavior: (to, from, saved) => saved || (to.hash ? { el: to.hash } : { top: 0 }),
});

router.beforeEach((to) => guard(to, useStore()));
