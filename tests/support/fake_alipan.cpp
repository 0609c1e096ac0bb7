/*
 * Plays the Alipan service from an in-memory set of drives, with FakeServer calling handle() from
 * its connection threads while the test thread sets up items and reads counters. A request for
 * /dl/ is answered straight from the stored items; other requests are recorded first, then meet
 * the planned misbehaviour and failures, and what is left goes to renew() or api(). A renewal has
 * to come before the first api() call, because renew() is where tokens become valid. The state is
 * shared between threads under mu_, which is not recursive, so the private helpers that take no
 * lock count on their caller holding it.
 */
#include "support/fake_alipan.hpp"

namespace pellix::support {

using nlohmann::json;

namespace {

// Serialises the body here, so the handlers below can write their answers as JSON literals.
FakeResponse answer(int status, const json& body) { return {status, body.dump()}; }
FakeResponse error(int status, const std::string& code, const std::string& message) {
    return answer(status, {{"code", code}, {"message", message}, {"requestId", "req-1"}});
}

// "/docs/a.txt" gives "/docs", and "/docs" gives "/" because its only slash is at position 0,
// where substr would give an empty string.
std::string parentOf(const std::string& path) {
    const auto cut = path.rfind('/');
    return cut == 0 ? "/" : path.substr(0, cut);
}

// Reads a missing key, a value that is not a string and a body that is not an object all as "".
// The contains() test must come first: operator[] on a const json needs the key to exist.
std::string str(const json& body, const char* key) {
    return body.is_object() && body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : "";
}

}  // namespace

// The server starts taking connections inside its constructor, so the state handle() uses must
// already be built; server_ being the last member ensures that.
FakeAlipan::FakeAlipan() : server_({.tls = true}, [this](const FakeRequest& r) { return handle(r); }) {}

// Walks the whole drive, since items are keyed by file id and not by path. The caller holds mu_,
// and the pointer leads into drives_, so it is to be used before the lock is released.
const FakeAlipan::Item* FakeAlipan::byPath(const std::string& drive, const std::string& path) const {
    auto d = drives_.find(drive);
    if (d == drives_.end()) return nullptr;
    for (const auto& [id, item] : d->second) {
        if (item.path == path) return &item;
    }
    return nullptr;
}

// On a new fake, adding "/docs" gives "f1" under "root", and "/docs/a.txt" then gives "f2" with
// parent "f1" and name "a.txt". The counter runs across drives, so an id is unique in the whole
// fake; the /dl/ look-up relies on that, as it gets an id without a drive.
std::string FakeAlipan::add(const std::string& drive, const std::string& path, bool folder,
                            const std::string& content) {
    std::lock_guard lock(mu_);
    std::string parentId = "root";
    if (parentOf(path) != "/") {
        const Item* parent = byPath(drive, parentOf(path));
        if (parent) parentId = parent->fileId;
    }
    Item item{.path = path, .fileId = "f" + std::to_string(nextId_++), .parentId = parentId,
              .name = path.substr(path.rfind('/') + 1), .folder = folder, .content = content};
    // The first item added to a drive also creates the drive; until then api() answers
    // NotFound.Drive for it.
    drives_[drive][item.fileId] = item;
    return item.fileId;
}

std::string FakeAlipan::AddFolder(const std::string& drive, const std::string& path) {
    return add(drive, path, true, "");
}
std::string FakeAlipan::AddFile(const std::string& drive, const std::string& path, const std::string& content) {
    return add(drive, path, false, content);
}

void FakeAlipan::SetPageSize(int n) {
    std::lock_guard lock(mu_);
    pageSize_ = n;
}
// Leaves issued_ alone, which is how api() can still tell an expired token from one it never gave
// out.
void FakeAlipan::ExpireToken() {
    std::lock_guard lock(mu_);
    valid_.clear();
}
// Replaces a failure still pending for the same path. times has to be at least 1, because handle()
// drops the entry when the count reaches exactly 0.
void FakeAlipan::FailNext(const std::string& path, int status, const std::string& code, int times) {
    std::lock_guard lock(mu_);
    failNext_[path] = {status, code, times};
}
// Stays in force for later renewals; a status of 0 brings normal renewals back.
void FakeAlipan::FailRenewal(int status, const std::string& body) {
    std::lock_guard lock(mu_);
    renewalStatus_ = status;
    renewalBody_ = body;
}
void FakeAlipan::Misbehave(const std::string& path, FakeResponse answer) {
    std::lock_guard lock(mu_);
    misbehave_[path] = std::move(answer);
}
// Lifts only what Misbehave() set; failures from FailNext() and FailRenewal() stay.
void FakeAlipan::Behave() {
    std::lock_guard lock(mu_);
    misbehave_.clear();
}
// Includes calls that were refused or failed on purpose, but not downloads under /dl/, which
// handle() answers before it counts.
int FakeAlipan::Calls(const std::string& path) const {
    std::lock_guard lock(mu_);
    auto it = calls_.find(path);
    return it == calls_.end() ? 0 : it->second;
}
int FakeAlipan::Renewals() const {
    std::lock_guard lock(mu_);
    return renewals_;
}
// Null when the path was never called, an empty object when the request had no body, and a
// discarded value when the body was not JSON.
json FakeAlipan::LastBody(const std::string& path) const {
    std::lock_guard lock(mu_);
    auto it = lastBody_.find(path);
    return it == lastBody_.end() ? json() : it->second;
}
std::string FakeAlipan::LastUserAgent(const std::string& path) const {
    std::lock_guard lock(mu_);
    auto it = lastAgent_.find(path);
    return it == lastAgent_.end() ? "" : it->second;
}
std::string FakeAlipan::LastAuthorization(const std::string& path) const {
    std::lock_guard lock(mu_);
    auto it = lastAuth_.find(path);
    return it == lastAuth_.end() ? "" : it->second;
}
std::string FakeAlipan::IssuedToken() const {
    std::lock_guard lock(mu_);
    return issued_.empty() ? "" : issued_.back();
}

// The dates are fixed, so tests can compare them exactly. A folder has no content and therefore
// size 0.
json FakeAlipan::itemJson(const std::string& drive, const Item& item) const {
    return {{"drive_id", drive},
            {"file_id", item.fileId},
            {"parent_file_id", item.parentId},
            {"name", item.name},
            {"size", static_cast<std::int64_t>(item.content.size())},
            {"file_extension", ""},
            {"content_hash", ""},
            {"category", item.folder ? "" : "doc"},
            {"type", item.folder ? "folder" : "file"},
            {"created_at", "2024-03-01T10:00:00.000Z"},
            {"updated_at", "2024-03-02T11:30:00.000Z"}};
}

FakeResponse FakeAlipan::handle(const FakeRequest& r) {
    const std::string path = r.target.substr(0, r.target.find('?'));
    // Downloads need no token and are out of reach of Misbehave() and FailNext(). The id is what
    // follows the four characters of "/dl/".
    if (r.method == "GET" && path.starts_with("/dl/")) {
        std::lock_guard lock(mu_);
        for (const auto& [drive, items] : drives_) {
            auto it = items.find(path.substr(4));
            if (it != items.end()) return {200, it->second.content, "application/octet-stream"};
        }
        return {404, "", "text/plain"};
    }
    // With exceptions off, bad JSON gives a discarded value, refused below with a 400. A throw
    // would leave the connection's thread and end the test program.
    json body = r.body.empty() ? json::object() : json::parse(r.body, nullptr, false);
    {
        // This scope must close before renew() or api() is called, since both lock mu_ again.
        std::lock_guard lock(mu_);
        // Recorded ahead of the checks, so a test can also inspect requests that are refused.
        ++calls_[path];
        lastBody_[path] = body;
        lastAgent_[path] = r.Header("user-agent");
        lastAuth_[path] = r.Header("authorization");
        // Comes before the method and body checks, so a planned answer goes out whatever the
        // request looks like, and a pending FailNext() count is not used up.
        if (auto m = misbehave_.find(path); m != misbehave_.end()) return m->second;
        if (r.method != "POST") return error(405, "MethodNotAllowed", "POST only");
        if (r.Header("content-type") != "application/json") return error(400, "BadContentType", "json only");
        if (body.is_discarded()) return error(400, "InvalidParameter", "body is not JSON");
        if (auto f = failNext_.find(path); f != failNext_.end()) {
            // Copied because erase() destroys the entry. With times = 2 the first call leaves 1,
            // the second reaches 0 and removes the entry, and the third goes through.
            Failure failure = f->second;
            if (--f->second.times == 0) failNext_.erase(f);
            return error(failure.status, failure.code, "failed on purpose");
        }
    }
    if (path == "/oauth/access_token" || path == kRelayPath) return renew(path, body);
    return api(path, body);
}

// Serves both token addresses alike, so the path is not used. A renewal counts even when it is
// refused.
FakeResponse FakeAlipan::renew(const std::string&, const json& body) {
    std::lock_guard lock(mu_);
    ++renewals_;
    if (renewalStatus_ != 0) return {renewalStatus_, renewalBody_};
    if (str(body, "grant_type") != "refresh_token" || str(body, "refresh_token") != kRefreshToken) {
        return error(400, "InvalidParameter.RefreshToken", "refresh token is invalid");
    }
    // Tokens are numbered "access-1", "access-2" and so on. A new one does not retire the earlier
    // ones; they stay in valid_ until ExpireToken().
    const std::string token = "access-" + std::to_string(issued_.size() + 1);
    issued_.push_back(token);
    valid_.insert(token);
    return answer(200, {{"token_type", "Bearer"}, {"access_token", token}, {"refresh_token", "rotated"},
                        {"expires_in", 7200}});
}

FakeResponse FakeAlipan::api(const std::string& path, const json& body) {
    std::lock_guard lock(mu_);
    const std::string auth = lastAuth_[path];
    const std::string token = auth.starts_with("Bearer ") ? auth.substr(7) : "";
    if (token.empty()) return error(401, "AccessTokenInvalid", "no token");
    // Both cases are a 401, and only the code tells the client whether its token was once good or
    // never issued.
    if (!valid_.contains(token)) {
        const bool known = std::find(issued_.begin(), issued_.end(), token) != issued_.end();
        return known ? error(401, "AccessTokenExpired", "token expired")
                     : error(401, "AccessTokenInvalid", "unknown token");
    }
    // Answered before the drive check because this call carries no drive_id. The three ids are
    // given even if nothing was added to those drives.
    if (path == "/adrive/v1.0/user/getDriveInfo") {
        return answer(200, {{"user_id", "u1"}, {"default_drive_id", kDefaultDrive},
                            {"resource_drive_id", kResourceDrive}, {"backup_drive_id", kBackupDrive}});
    }
    const std::string drive = str(body, "drive_id");
    if (!drives_.contains(drive)) return error(404, "NotFound.Drive", "no such drive");
    if (path == kByPathPath) {
        const Item* item = byPath(drive, str(body, "file_path"));
        if (!item) return error(404, "NotFound.File", "no such file");
        return answer(200, itemJson(drive, *item));
    }
    if (path == kListPath) {
        const std::string parent = str(body, "parent_file_id");
        int limit = body.contains("limit") && body["limit"].is_number_integer() ? body["limit"].get<int>() : 50;
        // The client's limit can make a page smaller than pageSize_ but not larger.
        limit = std::min(limit, pageSize_);
        const std::string marker = str(body, "marker");
        json items = json::array();
        // The marker is the id of the first item not yet sent. With f1, f2 and f3 in a folder and
        // a limit of 2, the first page holds f1 and f2 with next_marker "f3", and the next call
        // starts at f3 itself. The last page leaves the marker empty. Order is that of the ids as
        // text, so "f10" comes before "f2", but it is the same on each call.
        std::string next;
        bool started = marker.empty();
        for (const auto& [id, item] : drives_[drive]) {
            if (item.parentId != parent) continue;
            if (!started) {
                started = id == marker;
                if (!started) continue;
            }
            if (static_cast<int>(items.size()) == limit) {
                next = id;
                break;
            }
            items.push_back(itemJson(drive, item));
        }
        return answer(200, {{"items", items}, {"next_marker", next}});
    }
    if (path == kLinkPath) {
        const std::string id = str(body, "file_id");
        if (!drives_[drive].contains(id)) return error(404, "NotFound.File", "no such file");
        // Points back at this server, where handle() finds the content by the id alone.
        return answer(200, {{"url", server_.BaseUrl() + "/dl/" + id},
                            {"expiration", "2024-03-02T11:45:00.000Z"},
                            {"method", "GET"}});
    }
    return error(404, "NotFound.Api", "no such call");
}

}  // namespace pellix::support
