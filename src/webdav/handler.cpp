#include "webdav/handler.hpp"

#include <climits>

#include "http/status.hpp"
#include "logic/download.hpp"
#include "logic/tree.hpp"
#include "webdav/confirm.hpp"
#include "webdav/errors.hpp"
#include "webdav/lock_method.hpp"
#include "webdav/etag.hpp"

namespace pellix::webdav {

namespace {

Outcome forbidden() { return {403, std::string(kErrForbidden)}; }

// The answer of a handler that did not write one itself: the status line
// and its reason phrase as the body, or the reason the outcome shows.
void writeStatus(http::ResponseWriter& w, const Outcome& o) {
    const int status = o.status;
    w.SetStatus(status);
    if (w.HeadWritten()) return;
    if (status == 204) {
        (void)w.WriteHead();
        return;
    }
    std::string_view text = o.shown ? std::string_view(o.error) : StatusText(status);
    w.Header().Set("Content-Type", "text/plain; charset=utf-8");
    // A shown reason names the client's paths: text, whatever they hold.
    if (o.shown) w.Header().Set("X-Content-Type-Options", "nosniff");
    w.Header().Set("Content-Length", std::to_string(text.size()));
    (void)w.Write(text);
}

// Whether a handler path (or a failure to find one: the method's own answer
// tells of it) is sealed to the account.
bool isSealed(const Access& access, const std::expected<std::string, Outcome>& path) {
    return access.sealed && path && access.sealed(slashClean(*path));
}

}  // namespace

Access Access::FromPerm(std::int64_t perm) {
    auto bit = [perm](int n) { return (perm >> n & 1) != 0; };
    return Access{.user = {}, .admin = false, .create = bit(0), .remove = bit(1), .rename = bit(2), .move = bit(3),
                  .copy = bit(4)};
}

std::string_view StatusText(int code) { return http::StatusText(code); }

void Handler::ServeHTTPOverride(http::Context& c, const Access& access) const {
    Outcome o;
    const std::string& m = c.request.method;
    if (!FileSystem) {
        o = {500, std::string(kErrNoFileSystem)};
    } else if (!LockSystem) {
        o = {500, std::string(kErrNoLockSystem)};
    } else if (isSealed(access, stripPrefix(c.request.path))) {
        o = forbidden();
    } else if (m == "OPTIONS") {
        o = handleOptions(c, access);
    } else if (m == "GET" || m == "HEAD" || m == "POST") {
        o = handleGetHeadPostOverride(c);
    } else if (m == "DELETE") {
        o = access.remove ? handleDelete(c) : forbidden();
    } else if (m == "PUT") {
        o = access.create ? handlePut(c) : forbidden();
    } else if (m == "MKCOL") {
        o = access.create ? handleMkcol(c) : forbidden();
    } else if (m == "COPY" || m == "MOVE") {
        o = handleCopyMove(c, access);
    } else if (m == "LOCK") {
        o = handleLock(c, access);
    } else if (m == "UNLOCK") {
        o = handleUnlock(c, access);
    } else if (m == "PROPFIND") {
        o = handlePropfindOverride(c, access);
    } else if (m == "PROPPATCH") {
        o = handleProppatch(c);
    } else {
        o = {400, std::string(kErrUnsupportedMethod)};
    }
    if (!o.IsLater()) finish(c.request, c.writer, o);
}

void Handler::finish(const http::Request& req, http::ResponseWriter& w, const Outcome& o) const {
    if (o.status != 0) writeStatus(w, o);
    if (Logger) Logger(req, o.status, o.error);
}

namespace {

std::expected<std::string, Outcome> belowPrefix(std::string_view prefix, std::string_view urlPath) {
    auto path = webdav::stripPrefix(prefix, urlPath);
    if (!path) return std::unexpected(Outcome{404, std::string(kErrPrefixMismatch)});
    return std::move(*path);
}

}  // namespace

std::expected<std::string, Outcome> Handler::stripPrefix(std::string_view urlPath) const {
    return belowPrefix(Prefix, urlPath);
}

std::expected<std::string, Outcome> Handler::stripUrlPrefix(const http::Request& req, std::string_view urlPath) const {
    return belowPrefix(urlPrefix(req), urlPath);
}

std::expected<LockRelease, Outcome> Handler::confirmLocks(const http::Request& req, std::string_view src,
                                                          std::string_view dst) const {
    const std::string tagPrefix = urlPrefix(req);
    LockEnv env{*LockSystem, Prefix, tagPrefix};
    // Writes act on the mirror directory, so its files' tags are the ones
    // a condition compares (the same tags GET and PROPFIND give there).
    env.entityTagOf = [this](std::string_view path) -> std::optional<std::string> {
        auto st = FileSystem->Stat(path);
        if (!st || st->isDir) return std::nullopt;
        return entityTag(st->modTime, st->size);
    };
    return webdav::confirmLocks(env, req, src, dst);
}

Outcome Handler::checkNewName(std::string_view path) {
    const std::string clean = slashClean(path);
    for (std::size_t begin = 1; begin < clean.size();) {
        std::size_t end = clean.find('/', begin);
        if (end == std::string::npos) end = clean.size();
        if (end - begin > NAME_MAX) return explained(400, "name longer than " + std::to_string(NAME_MAX) + " bytes\n");
        begin = end + 1;
    }
    return {};
}

Outcome Handler::checkWritable(std::string_view path, bool replaces) const {
    if (!WriteHidden) return {};
    if (auto why = WriteHidden(path, replaces)) return explained(403, std::move(*why));
    return {};
}

namespace {

// The mirror directory as LOCK sees it, with the account's right to create.
class MirrorLockTarget final : public LockTarget {
public:
    MirrorLockTarget(webdav::FileSystem& fs, bool mayCreate) : fs_(fs), mayCreate_(mayCreate) {}
    bool Exists(std::string_view path) override { return fs_.Stat(path).has_value(); }
    Outcome CreateEmptyFile(std::string_view path) override {
        if (!mayCreate_) return forbidden();
        auto f = fs_.OpenFile(path, OpenMode::CreateTruncate, 0666);
        if (!f) return {IsNotExist(f.error()) ? 409 : 500, f.error().message()};
        if (auto closed = f->Close(); !closed) return {500, closed.error().message()};
        return {};
    }

private:
    webdav::FileSystem& fs_;
    bool mayCreate_;
};

}  // namespace

// A lock stops others from writing, so only an account that may write
// there may take one.
Outcome Handler::handleLock(http::Context& c, const Access& access) const {
    if (!access.MayWrite()) return forbidden();
    auto path = stripPrefix(c.request.path);
    if (!path) return path.error();
    if (Outcome named = checkNewName(*path); named.status != 0) return named;
    if (Outcome hidden = checkWritable(*path, false); hidden.status != 0) return hidden;
    MirrorLockTarget target(*FileSystem, access.create);
    const std::string tagPrefix = urlPrefix(c.request);
    const LockEnv env{.locks = *LockSystem, .prefix = Prefix, .urlPrefix = tagPrefix, .user = access.user,
                      .admin = access.admin, .defaultLife = LockLife.byDefault, .longestLife = LockLife.longest};
    return webdav::handleLock(env, target, c.request, c.writer);
}

Outcome Handler::handleUnlock(http::Context& c, const Access& access) const {
    const std::string tagPrefix = urlPrefix(c.request);
    const LockEnv env{.locks = *LockSystem, .prefix = Prefix, .urlPrefix = tagPrefix, .user = access.user,
                      .admin = access.admin};
    return webdav::handleUnlock(env, c.request);
}

Outcome Handler::handleGetHeadPostOverride(http::Context& c) const {
    auto path = stripPrefix(c.request.path);
    if (!path) return path.error();
    auto read = logic::ReadFile(*path);
    if (!read) return {404, read.error().text};
    if (read->entry.IsDir() || !read->answer) return {405, {}};
    if (!SendFile) return {500, "webdav: no file server"};
    // Set before the file is sent, so conditional requests compare it.
    c.writer.Header().Set("ETag", entityTag(read->entry.ModTime(), read->entry.GetSize()));
    SendFile(c, std::move(*read->answer));
    return {};
}

// The methods the tree and the account allow on the path: reading what is
// there, writing only where a write would show (and the account may), in
// the order the answers have always listed them.
Outcome Handler::handleOptions(http::Context& c, const Access& access) const {
    auto path = stripPrefix(c.request.path);
    if (!path) return path.error();
    const std::string clean = slashClean(*path);
    auto entry = logic::GetFile(clean);
    const bool writes = access.MayWrite() && checkWritable(clean, false).status == 0;
    const bool replaces = writes && checkWritable(clean, true).status == 0;
    std::string allow = "OPTIONS";
    auto add = [&allow](bool allowed, std::string_view method) {
        if (allowed) allow.append(", ").append(method);
    };
    if (!entry) {
        add(writes && access.create, "LOCK, PUT, MKCOL");
    } else {
        const bool file = !entry->IsDir();
        // Every destination of the root lies inside it.
        const bool root = clean == "/";
        add(writes, "LOCK");
        add(file, "GET, HEAD, POST");
        add(replaces && access.remove, "DELETE");
        add(writes, "PROPPATCH");
        add(writes && !root && access.copy, "COPY");
        add(replaces && (access.move || access.rename), "MOVE");
        add(writes, "UNLOCK");
        add(true, "PROPFIND");
        add(file && writes && access.create, "PUT");
    }
    http::Headers& h = c.writer.Header();
    h.Set("Allow", allow);
    h.Set("DAV", "1, 2");
    h.Set("MS-Author-Via", "DAV");
    h.Set("Content-Length", "0");
    return {};
}

}  // namespace pellix::webdav
