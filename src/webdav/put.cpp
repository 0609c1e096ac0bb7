#include <array>

#include "webdav/errors.hpp"
#include "webdav/etag.hpp"
#include "webdav/handler.hpp"

namespace pellix::webdav {

// The body goes to an unnamed file in the target's folder, which takes the
// target's name only once the whole body is in: a cut-off upload leaves the
// old file as it was and nothing else behind.
Outcome Handler::handlePut(http::Context& c) const {
    auto path = stripPrefix(c.request.path);
    if (!path) return path.error();
    auto held = confirmLocks(c.request, *path, {});
    if (!held) return held.error();

    // A folder cannot be replaced by a file; say so before taking the body.
    if (auto st = FileSystem->Stat(*path); st && st->isDir) return {404, "webdav: is a folder"};
    auto file = FileSystem->CreateTemp(*path, 0666);
    if (!file) return {404, file.error().message()};

    std::array<char, 65536> piece;
    for (;;) {
        auto n = c.request.body->Read(piece.data(), piece.size());
        if (!n) return {405, n.error().text};
        if (*n == 0) break;
        if (auto w = file->Write(std::string_view(piece.data(), *n)); !w) return {405, w.error().message()};
    }
    auto st = file->Stat();
    if (!st) return {405, st.error().message()};
    if (auto p = FileSystem->Publish(*file, *path); !p) return {405, p.error().message()};
    if (auto closed = file->Close(); !closed) return {405, closed.error().message()};

    c.writer.Header().Set("ETag", entityTag(st->modTime, st->size));
    return {201, {}};
}

}  // namespace pellix::webdav
