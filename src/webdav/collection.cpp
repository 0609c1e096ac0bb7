/*
 * Answers DELETE and MKCOL. Both turn the request path into a handler path, check that it may be
 * written and confirm the locks before they touch the file system. The result of confirmLocks
 * stays in a local to the end of the method, so its locks span the change itself.
 */
#include "webdav/errors.hpp"
#include "webdav/handler.hpp"

namespace pellix::webdav {

Outcome Handler::handleDelete(http::Context& c) const {
    auto path = stripPrefix(c.request.path);
    if (!path) return path.error();
    if (Outcome hidden = checkWritable(*path, true); hidden.status != 0) return hidden;
    auto held = confirmLocks(c.request, *path, {});
    if (!held) return held.error();
    if (auto st = FileSystem->Stat(*path); !st) return {IsNotExist(st.error()) ? 404 : 405, st.error().message()};
    if (auto r = FileSystem->RemoveAll(*path); !r) return {405, r.error().message()};
    return {204, {}};
}

Outcome Handler::handleMkcol(http::Context& c) const {
    auto path = stripPrefix(c.request.path);
    if (!path) return path.error();
    if (Outcome named = checkNewName(*path); named.status != 0) return named;
    if (Outcome hidden = checkWritable(*path, false); hidden.status != 0) return hidden;
    auto held = confirmLocks(c.request, *path, {});
    if (!held) return held.error();
    // A declared body; a chunked one declares no length.
    auto length = c.request.headers.Get("Content-Length");
    // One nonzero digit means a nonzero length: "0" and "000" pass, "10" gives 415.
    if (length && length->find_first_of("123456789") != std::string_view::npos) return {415, {}};
    if (auto r = FileSystem->Mkdir(*path, 0777); !r) return {IsNotExist(r.error()) ? 409 : 405, r.error().message()};
    return {201, {}};
}

}  // namespace pellix::webdav
