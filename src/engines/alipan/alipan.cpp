/*
 * Serves a mounted storage from the Alipan open API: it resolves paths, lists folders and fetches
 * download links. Mount has to run first, since it stores the limiter and the drive id in
 * mounted_, from which the other methods take a snapshot. API calls go through remote, which sends
 * the current token and, when that is missing or expired, renews it through auth and tries once
 * more. List resolves a folder without an id through getByPath, then collects its pages with
 * listAll.
 */
#include "engines/alipan/alipan.hpp"

#include <array>
#include <chrono>

#include <fmt/format.h>

#include "conf/conf.hpp"
#include "log/log.hpp"
#include "logic/storages.hpp"
#include "logic/tree.hpp"
#include "util/path.hpp"

namespace pellix::alipan {

namespace {

using namespace std::chrono_literals;

// Ties each setting's description to the Extra member that holds it. The array size has to grow
// with an added entry, or the code does not compile. The default of root_id must stay equal to
// kDriveRoot, which getByPath compares against.
constexpr std::array<storage::Field<Extra>, 5> kFields{{
    {{.key = "space_type", .etype = "select", .options = "resource,backup", .required = true, .tip = true},
     &Extra::SpaceType},
    {{.key = "root_id", .dvalue = "root", .required = true, .tip = true}, &Extra::RootId},
    {{.key = "refresh_token", .etype = "textarea", .required = true, .tip = true}, &Extra::RefreshToken},
    {{.key = "client_id", .tip = true}, &Extra::ClientId},
    {{.key = "client_secret", .tip = true}, &Extra::ClientSecret},
}};

constexpr std::string_view kDefaultDomain = "https://openapi.alipan.com";
constexpr const char* kTooMany = "too many requests";
constexpr const char* kNotFound = "NotFound.File";
// The root_id of the drive's own root folder.
constexpr std::string_view kDriveRoot = "root";
constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/87.0.4280.88 Safari/537.36";
// Must agree with the expire_sec of 900 that Link sends, or links would be reported as valid for a
// different time than was asked for.
constexpr auto kLinkLifetime = 900s;
constexpr int kPageSize = 100;

// The error answer of an API call, printed as the log entries show it.
struct SimpleResp {
    std::string Code;
    std::string Msg;
};
// Doubled braces print as single ones, so the result reads {Code:X Msg:Y}.
std::string describe(const SimpleResp& r) { return fmt::format("{{Code:{} Msg:{}}}", r.Code, r.Msg); }

// Paths appended to the domain begin with "/", so a trailing one here would double it.
std::string trimSlash(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

// A value that is no object gives "", and a failed read is not reported; callers treat an empty
// text as a missing member.
std::string memberText(const util::Json& j, std::string_view key) {
    std::string out;
    if (j.is_object()) (void)util::ReadMember(j, key, out);
    return out;
}

// The answer's JSON object. A success must carry one; an error status may
// come without (a proxy's HTML page, an empty body), and then its status
// alone speaks for it: the object is empty.
Result<util::Json> readJson(const http::IncomingResponse& resp) {
    // An HTML page with status 502 thus gives an empty object, while the same page with status 200
    // gives a decode error.
    if (!resp.tooLarge && !resp.body.empty()) {
        Result<util::Json> j = util::ParseJson(resp.body);
        if (j && j->is_object()) return j;
    }
    if (resp.status >= 400) return util::Json::object();
    return Fail(storage::kRemoteDecodeError);
}

// Text that goes into a header of a later request or answer as it stands:
// visible ASCII only, so no answer can end a header line or add one.
bool isHeaderSafe(std::string_view s, std::size_t maxSize) {
    if (s.empty() || s.size() > maxSize) return false;
    for (char c : s) {
        // Bytes from 0x80 up are refused whether char is signed or not: they are either negative,
        // so below the blank, or above "~".
        if (c <= ' ' || c > '~') return false;
    }
    return true;
}

// A download address a client may be sent to: absolute http(s) with a host.
bool isDownloadUrl(std::string_view url) {
    constexpr std::size_t kMaxUrl = 16 << 10;
    if (!isHeaderSafe(url, kMaxUrl)) return false;
    for (std::string_view scheme : {"https://", "http://"}) {
        if (url.starts_with(scheme)) return url.size() > scheme.size() && url[scheme.size()] != '/';
    }
    return false;
}

// An answer that parsed but cannot be what the platform sends.
std::unexpected<Error> garbled(std::string_view what) {
    // What was wrong goes to the log alone; the caller gets the general decode error.
    log::Sugar().error("alipan remote execute err:{}: {}", storage::kRemoteDecodeError, what);
    return Fail(storage::kRemoteDecodeError);
}

Result<FileItem> readItem(const util::Json& j) {
    if (!j.is_object()) return Fail(storage::kRemoteDecodeError);
    FileItem f;
    // r keeps the first failure, and the reads after it are skipped.
    Result<void> r = util::ReadMember(j, "drive_id", f.DriveId);
    if (r) r = util::ReadMember(j, "file_id", f.FileId);
    if (r) r = util::ReadMember(j, "parent_file_id", f.ParentFileId);
    if (r) r = util::ReadMember(j, "name", f.Name);
    if (r) r = util::ReadMember(j, "size", f.Size);
    if (r) r = util::ReadMember(j, "type", f.Type);
    if (r) r = util::ReadMember(j, "updated_at", f.UpdatedAt);
    if (!r) return garbled("an item with members of the wrong type");
    // List takes an empty id as the sign that a path must be resolved first, so an item without an
    // id must not get through.
    if (f.FileId.empty()) return garbled("an item without file_id");
    return f;
}

// The elements of a path below the mount path, as the platform's paths
// name them: "/a/b".
std::string belowMount(std::string_view path, std::string_view mountPath) {
    // The prefix counts only where a path element ends. With mount path "/ali", "/ali/a" becomes
    // "/a" but "/alibi" stays whole. With mount path "/", "/a" stays "/a", since the remainder "a"
    // has no leading slash.
    if (path.starts_with(mountPath)) {
        std::string_view rest = path.substr(mountPath.size());
        if (rest.empty() || rest.front() == '/') path = rest;
    }
    return std::string(path);
}

}  // namespace

std::span<const storage::Field<Extra>> Extra::Fields() { return kFields; }

// Only the domain is trimmed, because the relay address is used whole, with nothing appended.
Endpoints ConfiguredEndpoints() {
    return Endpoints{
        .Domain = trimSlash(conf::OptionalSetting("alipan", "api_domain").value_or(std::string(kDefaultDomain))),
        .ProxyOauthUrl = conf::OptionalSetting("alipan", "oauth_url").value_or(""),
    };
}

Alipan::Alipan(Endpoints endpoints, apilimit::Clock clock)
    : Base(storage::Config{.Name = "alipan", .Direct = false, .NoCache = false}),
      endpoints_(std::move(endpoints)),
      clock_(std::move(clock)) {}

// Without a limiter, as before Mount has stored one, every call is let through.
bool Alipan::allow(const MountState& state, const std::string& name) const {
    return !state.limiter || state.limiter->Allow(name);
}

// Sends one API call and returns its JSON object for a 2xx status. Otherwise the error text is the
// platform's code, which callers can compare, or the bare status when there is no code. retry is
// true on the first attempt; the repeated call passes false, so there is at most one renewal per
// call.
Result<util::Json> Alipan::remote(std::string_view path, const util::Json& body, bool retry) {
    // Kept in a local because the renewal below needs the very token this attempt was sent with,
    // even if another thread stores a new one meanwhile.
    const std::string token = GetData()->Token;
    http::OutgoingRequest req{.method = "POST", .url = endpoints_.Domain + std::string(path)};
    req.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
    // A null body, as Mount passes, sends the request without one.
    if (!body.is_null()) req.body = util::DumpJson(body);

    Result<http::IncomingResponse> resp = http::Send(req, storage::RemoteOptions());
    Result<util::Json> answer = resp ? readJson(*resp) : Result<util::Json>(Fail(resp.error()));
    if (!answer) {
        log::Sugar().error("alipan remote execute err:{}", answer.error().text);
        return Fail(answer.error());
    }
    if (resp->status >= 200 && resp->status < 300) return answer;

    SimpleResp err{.Code = memberText(*answer, "code"), .Msg = memberText(*answer, "message")};
    const std::string bare = fmt::format("alipan answered status {}", resp->status);
    // An empty token counts as expired, so a storage that has none yet gets its first one here,
    // after the platform has refused the call.
    if (retry && resp->status >= 400 && (token.empty() || err.Code == "AccessTokenExpired")) {
        // Renew gets the token that failed and a way to read the current one, which is enough to
        // tell whether it has been replaced since this attempt began.
        Result<void> renewed = renewal_.Renew(
            token, [this] { return GetData()->Token; }, [this] { return auth(); });
        if (!renewed) return Fail(renewed.error());
        // The second attempt reads the token again from GetData, so it sends the renewed one.
        return remote(path, body, false);
    }
    // An error status without a code is no success, whatever its body holds;
    // it is none of the platform's own answers, so it is logged.
    if (err.Code.empty()) {
        log::Sugar().error("alipan remote execute err:{}", bare);
        return Fail(bare);
    }
    // A coded error on the first attempt, such as NotFound.File, is returned without a log entry;
    // one that remains after a renewal is logged.
    if (!retry) log::Sugar().error("alipan remote resp err:{}", describe(err));
    return Fail(err.Code);
}

// Exchanges the refresh token for an access token. A storage with its own client_id asks the
// platform directly, and one without goes through the configured relay; the request body has the
// same members either way. With neither there is nowhere to ask, and the error tells the user what
// to set.
Result<void> Alipan::auth() {
    std::shared_ptr<const Extra> extra = CurrentExtra();
    const std::string url =
        !extra->ClientId.empty() ? endpoints_.Domain + "/oauth/access_token" : endpoints_.ProxyOauthUrl;
    if (url.empty()) {
        return Fail("alipan token renewal needs client_id and client_secret in the storage's settings, "
                    "or a token relay as [alipan] oauth_url in config.ini");
    }
    http::OutgoingRequest req{.method = "POST", .url = url};
    req.headers = {{"User-Agent", kUserAgent}, {"Content-Type", "application/json"}};
    req.body = util::DumpJson(util::Json{{"grant_type", "refresh_token"},
                                         {"refresh_token", extra->RefreshToken},
                                         {"client_id", extra->ClientId},
                                         {"client_secret", extra->ClientSecret}});

    Result<http::IncomingResponse> resp = http::Send(req, storage::RemoteOptions());
    Result<util::Json> answer = resp ? readJson(*resp) : Result<util::Json>(Fail(resp.error()));
    if (!answer) {
        log::Sugar().error("auth err:{}", answer.error().text);
        return Fail(answer.error());
    }
    // An error status never yields a token, even if its body holds an access_token.
    const std::string token = resp->status < 400 ? memberText(*answer, "access_token") : "";
    // The token goes into every later call's header and into the database.
    constexpr std::size_t kMaxToken = 16 << 10;
    if (isHeaderSafe(token, kMaxToken)) {
        // The token has to be stored before this returns, because remote reads it back from
        // GetData for its second attempt.
        logic::SyncUpdateStorage(*this, token);
        return {};
    }
    if (!token.empty()) log::Sugar().error("auth err:an access_token that is no token");
    if (resp->status >= 400) log::Sugar().error("auth err:the token service answered status {}", resp->status);
    const std::string code = memberText(*answer, "code");
    // The caller gets the answer's message if there is one, else its code, else a general text.
    if (code.empty()) return Fail("auth url error");
    const std::string message = memberText(*answer, "message");
    return Fail(message.empty() ? code : message);
}

// Stores a fresh limiter first, then asks for the drive id and stores it in a second update. If
// the query fails or names no drive, the error is returned and the drive id is left as it was.
Result<void> Alipan::Mount() {
    auto limiter = std::make_shared<apilimit::ApiRateLimiter>(clock_);
    // These names must match the ones given to allow. Each call of Mount makes a new limiter, so
    // the counts start again.
    limiter->SetLimit({
        {"list", {.MaxCount = 40, .Interval = 10s}},
        {"getDownloadUrl", {.MaxCount = 10, .Interval = 10s}},
        {"others", {.MaxCount = 150, .Interval = 10s}},
    });
    mounted_.Update([&](MountState& s) {
        s.limiter = limiter;
        return true;
    });

    Result<util::Json> info = remote("/adrive/v1.0/user/getDriveInfo", nullptr, true);
    if (!info) return Fail(info.error());
    const std::string spaceType = CurrentExtra()->SpaceType;
    // Any space_type other than the two named falls back to the default drive.
    const char* key = spaceType == "resource" ? "resource_drive_id"
                      : spaceType == "backup" ? "backup_drive_id"
                                              : "default_drive_id";
    const std::string driveId = memberText(*info, key);
    if (driveId.empty()) return garbled(fmt::format("no {} in the drive query's answer", key));
    mounted_.Update([&](MountState& s) {
        s.driveId = driveId;
        return true;
    });
    return {};
}

// Collects every page of a folder. List has already counted the first request against the "list"
// limit, so only later pages are counted here: 250 entries at 100 a page make three requests, one
// counted by List and two in this loop. A failure on any page drops what was gathered, so a caller
// never mistakes part of a folder for the whole.
Result<std::vector<FileItem>> Alipan::listAll(const MountState& state, const std::string& parentId) {
    std::vector<FileItem> items;
    std::string marker;
    for (bool first = true;; first = false) {
        if (!first && !allow(state, "list")) return Fail(kTooMany);
        util::Json body = {{"drive_id", state.driveId}, {"parent_file_id", parentId}, {"limit", kPageSize}};
        if (!marker.empty()) body["marker"] = marker;
        Result<util::Json> page = remote("/adrive/v1.0/openFile/list", body, true);
        if (!page) return Fail(page.error());
        // Missing or null items make an empty page, not an error; the marker still decides whether
        // to go on.
        if (const util::Json* list = util::FindMember(*page, "items"); list && !list->is_null()) {
            if (!list->is_array()) return garbled("items that are no list");
            for (const util::Json& j : *list) {
                Result<FileItem> item = readItem(j);
                if (!item) return Fail(item.error());
                items.push_back(std::move(*item));
            }
        }
        std::string next = memberText(*page, "next_marker");
        if (next.empty()) return items;
        // A marker that does not move on would page forever.
        if (next == marker) return garbled("a next_marker that does not move on");
        marker = std::move(next);
    }
}

// The mount point itself maps to root_id without a request. Below the drive's own root the
// platform resolves the path; below any other folder findInParent does.
Result<FileItem> Alipan::getByPath(std::string_view path) {
    const std::string rest = belowMount(path, GetData()->MountPath);
    std::shared_ptr<const Extra> extra = CurrentExtra();
    if (rest.empty() || rest == "/") return FileItem{.FileId = extra->RootId};
    // findInParent gets the full path, not rest, because the listing it asks for is looked up by
    // the path with the mount point in it.
    if (!extra->RootId.empty() && extra->RootId != kDriveRoot) return findInParent(std::string(path));

    std::shared_ptr<const MountState> state = mounted_.Load();
    if (!allow(*state, "others")) return Fail(kTooMany);
    Result<util::Json> found = remote("/adrive/v1.0/openFile/get_by_path",
                                      {{"drive_id", state->driveId}, {"file_path", rest}}, true);
    if (!found) return Fail(found.error());
    return readItem(*found);
}

// The platform resolves file_path from the drive's root, whatever folder the
// mount shows; below another root_id the entry is found by name in its
// parent's listing, which comes from the cache or is listed (resolving its
// own parent the same way) up to the mount point.
Result<FileItem> Alipan::findInParent(const std::string& path) {
    // With mount path "/ali", looking up "/ali/a/b" needs the listing of "/ali/a". If that has to
    // be fetched, its id is sought in the listing of "/ali", whose own id is root_id, and there
    // the chain ends.
    const util::SplitResult split = util::SplitPath(path);
    Result<logic::Listing> siblings = logic::cacheListFile(split.dir, *this);
    if (!siblings) return Fail(siblings.error());
    for (const msg::FileInfo& f : **siblings) {
        if (f.GetName() != split.base) continue;
        return FileItem{.FileId = f.GetFileId(),
                        .Name = f.GetName(),
                        .Size = f.GetSize(),
                        .Type = f.IsDir() ? "folder" : "file",
                        .UpdatedAt = f.ModTime()};
    }
    // What the platform answers for a path that names nothing.
    return Fail(kNotFound);
}

Result<std::vector<msg::FileInfo>> Alipan::List(const msg::Finfo& dir) {
    // One snapshot serves the whole listing, so its pages all use the same drive id and limiter
    // even if the storage is mounted again meanwhile.
    std::shared_ptr<const MountState> state = mounted_.Load();
    if (!allow(*state, "list")) return Fail(kTooMany);
    std::string folderId = dir.GetFileId();
    // An entry that came without an id is resolved by its path first, which may cost further
    // requests.
    if (folderId.empty()) {
        Result<FileItem> folder = getByPath(dir.GetPath());
        if (!folder) return Fail(folder.error());
        folderId = std::move(folder->FileId);
    }
    Result<std::vector<FileItem>> items = listAll(*state, folderId);
    if (!items) return Fail(items.error());

    std::vector<msg::FileInfo> out;
    out.reserve(items->size());
    for (FileItem& item : *items) {
        // An item whose name gives no child path is left out, and the rest of the folder is still
        // listed. This must come before item.Name is moved away below.
        std::optional<std::string> path = storage::ChildPath(dir.GetPath(), item.Name);
        if (!path) continue;
        msg::FileInfo f;
        f.FileId = std::move(item.FileId);
        f.Path = std::move(*path);
        f.Name = std::move(item.Name);
        f.Size = item.Size;
        f.Modified = item.UpdatedAt;
        f.IsFolder = item.Type == "folder";
        out.push_back(std::move(f));
    }
    return out;
}

// Asks for a temporary address for the file's id. The request counts against the "getDownloadUrl"
// limit, the tightest of the three, and is refused at once, without waiting, when that is used up.
Result<msg::LinkInfo> Alipan::Link(const msg::Finfo& file) {
    std::shared_ptr<const MountState> state = mounted_.Load();
    if (!allow(*state, "getDownloadUrl")) return Fail(kTooMany);
    Result<util::Json> answer =
        remote("/adrive/v1.0/openFile/getDownloadUrl",
               {{"drive_id", state->driveId}, {"file_id", file.GetFileId()}, {"expire_sec", 900}}, true);
    if (!answer) return Fail(answer.error());
    std::string url = memberText(*answer, "url");
    // An answer without a url arrives here as "" and is refused as well.
    if (!isDownloadUrl(url)) return garbled("a download url that is no http(s) address");
    return msg::LinkInfo{.Url = std::move(url), .Expire = kLinkLifetime};
}

std::shared_ptr<storage::Storage> New() { return std::make_shared<Alipan>(); }

}  // namespace pellix::alipan
