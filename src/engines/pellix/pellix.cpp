/*
 * Answers storage calls by asking another server through JSON POSTs. List, Get and Link go through
 * fileCall, which turns the virtual path into the peer's path and hands it to remote. That posts
 * with the stored token and, when the answer's code is 401, signs in through auth and posts once
 * more. Bodies must pass decodeEnvelope before a member is read, so a garbled answer ends as a
 * decode error.
 */
#include "engines/pellix/pellix.hpp"

#include <array>

#include "log/log.hpp"
#include "logic/storages.hpp"
#include "util/path.hpp"

namespace pellix::pellix {

namespace {

constexpr std::array<storage::Field<Extra>, 5> kFields{{
    {{.key = "url", .required = true, .tip = true}, &Extra::Url},
    {{.key = "root_path", .required = true, .tip = true}, &Extra::RootPath},
    {{.key = "folder_pwd", .tip = true}, &Extra::FolderPwd},
    {{.key = "username", .required = true, .tip = true}, &Extra::Username},
    {{.key = "password", .required = true, .tip = true}, &Extra::Password},
}};

// The rest of path below prefix when path is prefix itself or lies inside it
// as whole elements ("/share" holds "/share/a", not "/shared").
std::optional<std::string_view> below(std::string_view path, std::string_view prefix) {
    while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
    // A mount at "/" has become an empty prefix by now, which matches any path, so "/a" comes back
    // whole.
    if (!path.starts_with(prefix)) return std::nullopt;
    std::string_view rest = path.substr(prefix.size());
    if (!rest.empty() && rest.front() != '/') return std::nullopt;
    return rest;
}

std::string join(std::string_view base, std::string_view rest) {
    std::string p(base);
    p += '/';
    p += rest;
    return util::CleanPath(p);
}

// Reads an answer body as the envelope; anything else is unreadable.
Result<util::Json> decodeEnvelope(const http::IncomingResponse& resp) {
    if (resp.tooLarge) return Fail(storage::kRemoteDecodeError);
    Result<util::Json> j = util::ParseJson(resp.body);
    if (!j || !j->is_object()) return Fail(storage::kRemoteDecodeError);
    const util::Json* code = util::FindMember(*j, "code");
    // Callers read code without checking that it was there; this test is what allows it.
    if (!code || !code->is_number_integer()) return Fail(storage::kRemoteDecodeError);
    return j;
}

// Neither this nor decodeEnvelope looks at the HTTP status: the code inside the envelope decides.
// An empty token sends no Authorization header, which is how auth signs in.
Result<http::IncomingResponse> post(const std::string& url, const util::Json& body, const std::string& token) {
    http::OutgoingRequest req{.method = "POST", .url = url, .body = util::DumpJson(body)};
    req.headers.emplace_back("Content-Type", "application/json");
    if (!token.empty()) req.headers.emplace_back("Authorization", token);
    Result<http::IncomingResponse> resp = http::Send(req, storage::RemoteOptions());
    // The client sees the transport's text; the log says which peer it was.
    if (!resp) log::Sugar().error("pellix remote {} err:{}", url, resp.error().text);
    return resp;
}

}  // namespace

std::span<const storage::Field<Extra>> Extra::Fields() { return kFields; }

Pellix::Pellix() : Base(storage::Config{.Name = "pellix", .Direct = false, .NoCache = false}) {}

std::string Pellix::getApath(std::string_view path) const {
    const std::string mountPath = GetData()->MountPath;
    // With the mount path "/peer" and the root path "/data", "/peer/a" leaves "/a" and becomes
    // "/data/a". A path outside the mount is not an error: it is put below the root path whole.
    std::string_view rest = below(path, mountPath).value_or(path);
    return join(CurrentExtra()->RootPath, rest);
}

Result<void> Pellix::auth() {
    std::shared_ptr<const Extra> extra = CurrentExtra();
    Result<http::IncomingResponse> resp =
        post(extra->Url + "/admin/login", {{"username", extra->Username}, {"password", extra->Password}}, "");
    if (!resp) return Fail(resp.error());
    Result<util::Json> env = decodeEnvelope(*resp);
    if (!env) return Fail(env.error());
    std::int64_t code = 0;
    std::string text;
    std::string token;
    (void)util::ReadMember(*env, "code", code);
    (void)util::ReadMember(*env, "msg", text);
    if (code != 0) return Fail(text);
    if (const util::Json* data = util::FindMember(*env, "data"); data && data->is_object()) {
        (void)util::ReadMember(*data, "token", token);
    }
    // A code of 0 without a token still fails, so an empty token never replaces the stored one.
    if (token.empty()) return Fail("auth url error");
    logic::SyncUpdateStorage(*this, token);
    return {};
}

Result<Pellix::Envelope> Pellix::remote(std::string_view endpoint, const util::Json& body, bool retry) {
    const std::string token = GetData()->Token;
    std::string url = CurrentExtra()->Url;
    url += endpoint;
    Result<http::IncomingResponse> resp = post(url, body, token);
    if (!resp) return Fail(resp.error());
    Result<util::Json> j = decodeEnvelope(*resp);
    if (!j) return Fail(j.error());

    Envelope env;
    (void)util::ReadMember(*j, "code", env.code);
    // The repeat passes false for retry, so a request is posted at most twice; a second 401 is
    // returned as an ordinary envelope, and fileCall turns it into an error.
    if (retry && env.code == 401) {
        // Renew gets the token this request used beside a way to read the current one, so a token
        // that another thread has replaced meanwhile can be told from a stale one.
        Result<void> signedIn = renewal_.Renew(
            token, [this] { return GetData()->Token; }, [this] { return auth(); });
        if (!signedIn) return Fail(signedIn.error());
        return remote(endpoint, body, false);
    }
    // Checked after the 401 branch, so a 401 that lacks msg still leads to a sign-in. Missing data
    // is let through as a null value, which List and Get refuse because it is no object.
    if (!util::ReadMember(*j, "msg", env.msg)) return Fail(storage::kRemoteDecodeError);
    if (const util::Json* data = util::FindMember(*j, "data")) env.data = *data;
    return env;
}

Result<util::Json> Pellix::fileCall(std::string_view endpoint, std::string_view path) {
    // The password member is always sent, empty or not: the peer reads it.
    const util::Json body = {{"rpath", getApath(path)}, {"password", CurrentExtra()->FolderPwd}};
    Result<Envelope> env = remote(endpoint, body, true);
    if (!env) return Fail(env.error());
    if (env->code != 0) return Fail(env->msg);
    return std::move(env->data);
}

Result<void> Pellix::Mount() { return auth(); }

Result<std::vector<msg::FileInfo>> Pellix::List(const msg::Finfo& dir) {
    Result<util::Json> data = fileCall("/file/list", dir.GetPath());
    if (!data) return Fail(data.error());
    // A listing is an object whose list may be null (an empty folder);
    // anything else in its place is garbage, not an empty folder.
    if (!data->is_object()) return Fail(storage::kRemoteDecodeError);
    std::vector<msg::FileInfo> out;
    const util::Json* list = util::FindMember(*data, "list");
    if (!list || list->is_null()) return out;
    if (!list->is_array()) return Fail(storage::kRemoteDecodeError);

    out.reserve(list->size());
    for (const util::Json& item : *list) {
        msg::FileInfo peer;
        // One malformed entry fails the whole listing, so a partial list is not taken for the full
        // folder.
        if (!item.is_object() || !msg::FromJson(item, peer)) return Fail(storage::kRemoteDecodeError);
        // Placed by name inside the folder listed: the peer's own path could
        // name any place of this server's tree.
        std::optional<std::string> path = storage::ChildPath(dir.GetPath(), peer.Name);
        if (!path) continue;
        // Copied field by field, so what else the peer sent, such as its RawUrl, stays out of the
        // listing.
        msg::FileInfo f;
        f.Path = std::move(*path);
        f.Name = std::move(peer.Name);
        f.Size = peer.Size;
        f.Modified = peer.Modified;
        f.IsFolder = peer.IsFolder;
        out.push_back(std::move(f));
    }
    return out;
}

Result<msg::FileInfo> Pellix::Get(const std::string& path) {
    Result<util::Json> data = fileCall("/file/get", path);
    if (!data) return Fail(data.error());
    msg::FileInfo f;
    if (!data->is_object() || !msg::FromJson(*data, f)) return Fail(storage::kRemoteDecodeError);
    return f;
}

// Costs one /file/get request per call: the link is the RawUrl of the entry the peer returns at
// that moment.
Result<msg::LinkInfo> Pellix::Link(const msg::Finfo& file) {
    Result<msg::FileInfo> entry = Get(file.GetPath());
    if (!entry) return Fail(entry.error());
    return msg::LinkInfo{.Url = std::move(entry->RawUrl), .Expire = std::chrono::nanoseconds{0}};
}

std::shared_ptr<storage::Storage> New() { return std::make_shared<Pellix>(); }

}  // namespace pellix::pellix
