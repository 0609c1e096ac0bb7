// What the client does with an API answer, apart from the transport: kept
// free of axios and the page so that it can be tested on plain envelopes.

export class ApiError extends Error {
  constructor(message, envelope) {
    super(message);
    this.name = "ApiError";
    this.envelope = envelope;
  }
}

const translatedOn401 = new Set(["errTokenExpired", "errTokenInvalid"]);

// deps: signOut(), toast(text), t(key).
// Returns { value } to hand to the page, { error } to fail the call, or
// { silent: true } when the call yields nothing (a 401 already handled).
export function interpretEnvelope(envelope, raw, deps) {
  const { code, msg, data } = envelope ?? {};
  if (code === 401) {
    deps.signOut();
    if (msg !== "errMustLogin") deps.toast(translatedOn401.has(msg) ? deps.t(`resp.${msg}`) : msg);
    return { silent: true };
  }
  if (raw) return { value: envelope };
  if (code === 0) return { value: data };
  const text = msg === "errAuthAccount" ? deps.t("resp.errAuthAccount") : msg;
  deps.toast(text);
  return { error: new ApiError(text, envelope) };
}

// A failed exchange: no answer, the time limit, or a status outside 2xx.
export function interpretFailure(err, deps) {
  const response = err?.response;
  // 429: a sign-in or a folder password refused for too many failures
  // lately (Retry-After says how long to wait).
  if (response?.status === 429) {
    const folder = response.data?.msg === "too many wrong folder passwords, try again later";
    const text = deps.t(folder ? "resp.tooManyFolderPasswords" : "resp.tooManySignIns");
    deps.toast(text);
    return { error: new ApiError(text, response.data) };
  }
  if (response) deps.toast(response.statusText || `HTTP ${response.status}`);
  return { error: new ApiError(response?.statusText || err?.message || "network error") };
}
