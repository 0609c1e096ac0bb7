#pragma once
// The WebDAV endpoint: one Handler for the process, shared by all requests.
// Reads (GET, HEAD, POST, PROPFIND) come from the virtual tree; changes go
// to the handler's file system (the mirror directory); locks live in its
// lock system. Its fields are set once before serving and only read after,
// so it is safe to share between threads; the lock system guards itself.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "http/context.hpp"
#include "logic/download.hpp"
#include "webdav/file_system.hpp"
#include "webdav/lock_system.hpp"
#include "webdav/outcome.hpp"

namespace pellix::webdav {

// Whether a handler path is closed to the signed-in account: every request
// on it or below it is refused, and listings leave it out.
using SealedPath = std::function<bool(std::string_view path)>;

// What the signed-in account may change, and where it may not go. Reading
// is checked before the handler runs.
struct Access {
    // Who asks: locks remember it, and only their owner or an
    // administrator may unlock or refresh them.
    std::string user;
    bool admin = true;
    bool create = true;  // PUT, MKCOL, a LOCK that creates a file
    bool remove = true;  // DELETE
    bool rename = true;  // MOVE within one folder
    bool move = true;    // MOVE
    bool copy = true;    // COPY
    // Checked on the path of every request, the destination of COPY and
    // MOVE, and each entry a PROPFIND lists. Null: nothing is sealed.
    SealedPath sealed = nullptr;

    static Access All() { return {}; }
    // From an account's permission bits: 0 create, 1 delete, 2 rename,
    // 3 move, 4 copy.
    static Access FromPerm(std::int64_t perm);
    // Whether the account may change anything at all (a LOCK needs it).
    bool MayWrite() const { return create || remove || rename || move || copy; }
};

// Infinite depth, as parseDepth gives it.
inline constexpr int kInfiniteDepth = -1;
// "0", "1" or "infinity", exactly; nullopt for anything else.
inline std::optional<int> parseDepth(std::string_view value) {
    if (value == "0") return 0;
    if (value == "1") return 1;
    if (value == "infinity") return kInfiniteDepth;
    return std::nullopt;
}

// How long locks live: a LOCK without Timeout gets the default, and no lock
// (Infinite included) outlives the maximum.
struct LockLives {
    LockDuration byDefault{600};
    LockDuration longest{3600};
};

// The reason phrase of a status code, with the WebDAV ones.
std::string_view StatusText(int code);

class Handler {
public:
    std::string Prefix;
    std::shared_ptr<webdav::FileSystem> FileSystem;
    std::shared_ptr<webdav::LockSystem> LockSystem;
    // Told of every request's end: its status (0 when the method wrote its
    // own answer) and the error it ended with.
    std::function<void(const http::Request&, int status, const std::string& error)> Logger;
    // Sends what a file's download answers: a redirect to the storage's own
    // link, the file's bytes (with ranges and conditional requests), or a
    // refusal.
    std::function<void(http::Context&, logic::Download)> SendFile;
    // Why a write at a handler path would not show in the tree (see
    // WhyWriteIsHidden); replaces as there. Null: every path is writable.
    std::function<std::optional<std::string>(std::string_view path, bool replaces)> WriteHidden;
    LockLives LockLife;
    // Whether PROPFIND may walk a whole subtree (Depth: infinity, or no
    // Depth). Off, such a request gets 403 with propfind-finite-depth.
    bool InfiniteDepth = false;

    // Answers one request for an account with the given rights.
    void ServeHTTPOverride(http::Context& c, const Access& access) const;
    // Ends a request as the dispatch does: the status and its reason phrase
    // unless the method wrote its answer (status 0), then the Logger.
    void finish(const http::Request& req, http::ResponseWriter& w, const Outcome& o) const;

    // The handler path of a request's routed path: what follows Prefix
    // ("/dav" gives "", "/dav/a" gives "/a"); 404 when it does not begin
    // with Prefix.
    std::expected<std::string, Outcome> stripPrefix(std::string_view urlPath) const;
    // Where the handler's URLs begin as clients see them: the base path the
    // server is served under, then Prefix. Hrefs are written below it, and
    // URLs clients send in headers (Destination, If) are read below it.
    std::string urlPrefix(const http::Request& req) const { return req.basePath + Prefix; }
    // The handler path of such a URL's path; 404 when it lies outside.
    std::expected<std::string, Outcome> stripUrlPrefix(const http::Request& req, std::string_view urlPath) const;

    // The lock check of a changing request on src and dst (either may be
    // empty): the locks it holds until it ends, or how the request ends.
    std::expected<LockRelease, Outcome> confirmLocks(const http::Request& req, std::string_view src,
                                                     std::string_view dst) const;
    // 403, with the reason as the body, when a write at path would not show
    // in the tree; a status 0 outcome when it would.
    Outcome checkWritable(std::string_view path, bool replaces) const;
    // 400 for a path with a name longer than the disk takes (so a PUT is
    // refused before its body); a status 0 outcome for the rest.
    static Outcome checkNewName(std::string_view path);

    Outcome handleOptions(http::Context& c, const Access& access) const;
    Outcome handleGetHeadPostOverride(http::Context& c) const;
    Outcome handlePropfindOverride(http::Context& c, const Access& access) const;
    Outcome handleProppatch(http::Context& c) const;
    Outcome handlePut(http::Context& c) const;
    Outcome handleDelete(http::Context& c) const;
    Outcome handleMkcol(http::Context& c) const;
    Outcome handleCopyMove(http::Context& c, const Access& access) const;
    Outcome handleLock(http::Context& c, const Access& access) const;
    Outcome handleUnlock(http::Context& c, const Access& access) const;
};

}  // namespace pellix::webdav
