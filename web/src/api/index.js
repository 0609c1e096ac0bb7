import { get, post } from "./http.js";

export { fetchText } from "./http.js";

export const api = {
  login: (username, password) => post("/admin/login", { username, password }),
  preference: () => get("/preference"),
  fileGet: (rpath, password) => post("/file/get", { rpath, password }, { raw: true }),
  fileList: (rpath, password) => post("/file/list", { rpath, password }, { raw: true }),
  subdir: (rpath) => post("/file/subdir", { rpath }),

  menu: () => get("/admin/menu"),
  about: () => get("/admin/user/about", { raw: true }),
  resetPwd: (password) => post("/admin/user/reset_pwd", { password }),
  userList: () => post("/admin/user/list", { query: "", pagenum: 1, pagesize: 10 }),
  userEnable: (user) => post("/admin/user/enable", user),
  userAdd: (user) => post("/admin/user/add", user, { raw: true }),
  userUpdate: (user) => post("/admin/user/update", user, { raw: true }),
  userDelete: (user) => post("/admin/user/delete", user),

  engineNames: () => get("/admin/storage/listname"),
  storageList: () => get("/admin/storage/list"),
  storageSwitch: (id) => post("/admin/storage/switch", { id }),
  storageDelete: (id) => post("/admin/storage/delete", { id }),
  engineForms: () => get("/admin/storage/listform"),
  storageGet: (id) => post("/admin/storage/get", { id: Number(id) }),
  storageMount: (record) => post("/admin/storage/mount", record),
  storageUpdate: (record) => post("/admin/storage/update", record),

  folderList: () => get("/admin/folder/list_setting"),
  folderDelete: (id) => post("/admin/folder/delete_setting", { id }),
  folderGet: (id) => post("/admin/folder/get_setting", { id: Number(id) }),
  folderAdd: (setting) => post("/admin/folder/add_setting", setting),
  folderUpdate: (setting) => post("/admin/folder/update_setting", setting),

  siteGet: () => get("/admin/preference/site_get"),
  siteUpdate: (site) => post("/admin/preference/site_update", site),
  displayGet: () => get("/admin/preference/display_get"),
  displayUpdate: (display) => post("/admin/preference/display_update", display),
};
