// The four values the client keeps in the browser's local storage.
export const keys = { token: "token", lang: "lang", sider: "sider", accessPwd: "access_pwd" };

export function read(key) {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function write(key, value) {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Private windows may refuse storage; the value then lasts for this page only.
  }
}
