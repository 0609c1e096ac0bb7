#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "util/path.hpp"
#include "webdav/errors.hpp"
#include "webdav/etag.hpp"
#include "webdav/handler.hpp"

namespace pellix::webdav {

namespace {

// What an upload holds while its body arrives: the unnamed file it fills
// and the locks of its lock check, let go once the answer is decided.
struct Upload {
    File file;
    LockRelease held;
    std::string path;
    bool replaces = false;  // a file was there when the upload began
};

// The conditions of RFC 9110 13.1 on what a PUT replaces (current: the
// file's entity tag, or nothing where there is none): If-Match wants one of
// its tags (compared strongly) or, for "*", anything; If-None-Match wants
// none of its tags or, for "*", nothing, so a client can create a file
// without replacing one. 412 when they do not hold.
Outcome checkConditions(const http::Request& req, const std::optional<std::string>& current) {
    auto names = [](std::string_view list, std::string_view tag, bool weak) {
        for (std::size_t begin = 0; begin < list.size();) {
            std::size_t end = list.find(',', begin);
            if (end == std::string_view::npos) end = list.size();
            std::string_view item = list.substr(begin, end - begin);
            while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
            while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
            if (weak && item.starts_with("W/")) item.remove_prefix(2);
            if (item == tag) return true;
            begin = end + 1;
        }
        return false;
    };
    if (auto match = req.headers.Get("If-Match")) {
        const bool any = *match == "*";
        if (!current || (!any && !names(*match, *current, false))) return {412, "webdav: If-Match"};
    }
    if (auto noneMatch = req.headers.Get("If-None-Match")) {
        const bool any = *noneMatch == "*";
        if (current && (any || names(*noneMatch, *current, true))) return {412, "webdav: If-None-Match"};
    }
    return {};
}

Outcome failedWrite(const std::error_code& e) { return {IsNoSpace(e) ? 507 : 405, e.message()}; }

// Names the filled file once its whole body is in.
Outcome publishUpload(FileSystem& fs, const Result<void>& received, int writeErrno, Upload& up,
                      http::ResponseWriter& w) {
    File& file = up.file;
    const std::string& path = up.path;
    if (!received) {
        // Either the file could not take the bytes, or the body broke off
        // or broke its framing: the client's fault, which only a client
        // still there reads.
        if (writeErrno == 0) return {400, received.error().text};
        const bool noSpace = IsNoSpace(std::error_code(writeErrno, std::generic_category()));
        return {noSpace ? 507 : 500, received.error().text};
    }
    auto st = file.Stat();
    if (!st) return failedWrite(st.error());
    if (auto p = fs.Publish(file, path); !p) return failedWrite(p.error());
    if (auto closed = file.Close(); !closed) return failedWrite(closed.error());
    w.Header().Set("ETag", entityTag(st->modTime, st->size));
    return {up.replaces ? 204 : 201, {}};
}

}  // namespace

// The body goes to an unnamed file in the target's folder, which takes the
// target's name only once the whole body is in: a cut-off upload leaves the
// old file as it was and nothing else behind. The event loop fills the file
// as the bytes arrive, so a slow upload holds no thread.
Outcome Handler::handlePut(http::Context& c) const {
    auto path = stripPrefix(c.request.path);
    if (!path) return path.error();
    // Every refusal is decided before the body is taken.
    if (Outcome named = checkNewName(*path); named.status != 0) return named;
    if (Outcome hidden = checkWritable(*path, false); hidden.status != 0) return hidden;
    auto held = confirmLocks(c.request, *path, {});
    if (!held) return held.error();

    // A folder cannot be replaced by a file.
    auto st = FileSystem->Stat(*path);
    if (st && st->isDir) return {405, "webdav: is a folder"};
    const std::optional<std::string> current =
        st ? std::optional<std::string>(entityTag(st->modTime, st->size)) : std::nullopt;
    if (Outcome unmet = checkConditions(c.request, current); unmet.status != 0) return unmet;
    auto file = FileSystem->CreateTemp(*path, 0666);
    if (!file) {
        // No folder to put it in (RFC 4918 9.7.1: 409).
        // The server's own hidden upload names are as if absent.
        const std::string_view last = std::string_view(*path).substr(path->rfind('/') + 1);
        if (util::IsUploadStagingName(last)) return {404, file.error().message()};
        const bool noFolder = IsNotExist(file.error()) || file.error() == std::errc::not_a_directory;
        return {noFolder ? 409 : 403, file.error().message()};
    }

    auto up = std::make_shared<Upload>(Upload{std::move(*file), std::move(*held), std::move(*path), st.has_value()});
    auto sink = std::make_shared<http::FileBodySink>(up->file.Fd());
    http::Request& req = c.request;
    http::ResponseWriter& w = c.writer;
    c.request.ReceiveBody(sink, [this, up, sink, &req, &w](Result<void> received) {
        const Outcome published = publishUpload(*FileSystem, received, sink->WriteErrno(), *up, w);
        // Let go before answering: a client that writes again once it has
        // the answer must not meet this upload's lock.
        up->held.Run();
        finish(req, w, published);
    });
    return Outcome::Later();
}

}  // namespace pellix::webdav
