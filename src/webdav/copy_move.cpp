#include <array>
#include <cctype>

#include "http/client_address.hpp"
#include "util/path.hpp"

#include "webdav/url.hpp"
#include "webdav/errors.hpp"
#include "webdav/handler.hpp"

namespace pellix::webdav {

namespace {

constexpr int kMaxCopyNesting = 1000;

Outcome fsFailure(int status, const std::error_code& ec) { return {status, ec.message()}; }

// Clears the way for a destination: whether it will be created (true) or
// replaced (false); 412 when it exists and may not be replaced.
std::expected<bool, Outcome> prepareDestination(FileSystem& fs, const std::string& dst, bool overwrite) {
    auto st = fs.Stat(dst);
    if (!st) {
        if (IsNotExist(st.error())) return true;
        return std::unexpected(fsFailure(403, st.error()));
    }
    if (!overwrite) return std::unexpected(Outcome{412, std::make_error_code(std::errc::file_exists).message()});
    if (auto r = fs.RemoveAll(dst); !r && !IsNotExist(r.error())) return std::unexpected(fsFailure(403, r.error()));
    return false;
}

Outcome copyContents(File& from, File& to) {
    std::array<char, 65536> piece;
    for (;;) {
        auto n = from.Read(piece.data(), piece.size());
        if (!n) return fsFailure(500, n.error());
        if (*n == 0) return {};
        if (auto w = to.Write(std::string_view(piece.data(), *n)); !w) {
            return fsFailure(IsNoSpace(w.error()) ? 507 : 500, w.error());
        }
    }
}

// A file is copied into a file without a name in the destination's folder,
// which replaces the destination only once it is whole: a copy that fails
// (a full disk) leaves the destination as it was and nothing else behind.
Outcome copyFile(FileSystem& fs, File& from, const FileStat& fromStat, const std::string& dst, bool overwrite) {
    auto st = fs.Stat(dst);
    if (!st && !IsNotExist(st.error())) return fsFailure(403, st.error());
    const bool created = !st;
    if (!created && !overwrite) return {412, std::make_error_code(std::errc::file_exists).message()};
    auto to = fs.CreateTemp(dst, fromStat.mode);
    if (!to) return fsFailure(IsNotExist(to.error()) ? 409 : 403, to.error());
    if (Outcome copied = copyContents(from, *to); copied.status != 0) return copied;
    // A folder cannot be renamed over; it goes only once its replacement is ready.
    if (!created && st->isDir) {
        if (auto r = fs.RemoveAll(dst); !r && !IsNotExist(r.error())) return fsFailure(403, r.error());
    }
    if (auto p = fs.Publish(*to, dst); !p) return fsFailure(IsNoSpace(p.error()) ? 507 : 500, p.error());
    if (auto closed = to->Close(); !closed) return fsFailure(500, closed.error());
    return {created ? 201 : 204, {}};
}

std::string join(const std::string& dir, const std::string& name) { return slashClean(dir + "/" + name); }

}  // namespace

Outcome copyFiles(FileSystem& fs, const std::string& src, const std::string& dst, bool overwrite, int depth,
                  int recursion) {
    if (recursion == kMaxCopyNesting) return {500, std::string(kErrRecursionTooDeep)};
    auto srcFile = fs.OpenFile(src, OpenMode::ReadOnly, 0);
    if (!srcFile) return fsFailure(IsNotExist(srcFile.error()) ? 404 : 500, srcFile.error());
    auto srcStat = srcFile->Stat();
    if (!srcStat) return fsFailure(IsNotExist(srcStat.error()) ? 404 : 500, srcStat.error());

    if (!srcStat->isDir) return copyFile(fs, *srcFile, *srcStat, dst, overwrite);

    auto created = prepareDestination(fs, dst, overwrite);
    if (!created) return created.error();
    if (auto r = fs.Mkdir(dst, srcStat->mode); !r) return fsFailure(403, r.error());
    if (depth == kInfiniteDepth) {
        auto names = srcFile->Readdir();
        if (!names) return fsFailure(403, names.error());
        for (const std::string& n : *names) {
            Outcome child = copyFiles(fs, join(src, n), join(dst, n), overwrite, depth, recursion + 1);
            if (child.status >= 400) return child;
        }
    }
    return {*created ? 201 : 204, {}};
}

Outcome moveFiles(FileSystem& fs, const std::string& src, const std::string& dst, bool overwrite) {
    auto from = fs.Stat(src);
    if (!from) return fsFailure(IsNotExist(from.error()) ? 404 : 403, from.error());
    auto to = fs.Stat(dst);
    if (!to && !IsNotExist(to.error())) return fsFailure(403, to.error());
    const bool created = !to;
    if (!created && !overwrite) return {412, std::make_error_code(std::errc::file_exists).message()};
    // A file renamed over a file replaces it in one step, so a failed move
    // loses neither; a folder on either side cannot be renamed over and
    // goes first.
    if (!created && (to->isDir || from->isDir)) {
        if (auto r = fs.RemoveAll(dst); !r && !IsNotExist(r.error())) return fsFailure(403, r.error());
    }
    if (auto r = fs.Rename(src, dst); !r) return fsFailure(IsNotExist(r.error()) ? 409 : 403, r.error());
    return {created ? 201 : 204, {}};
}

namespace {

// A host as "Host" or a URL's authority writes it, compared without case and
// without the scheme's default port ("Example.org:80" is "example.org").
std::string hostKey(std::string_view host, std::string_view scheme) {
    std::string key(host);
    for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::string_view defaultPort = scheme == "https" ? ":443" : scheme == "http" ? ":80" : "";
    if (!defaultPort.empty() && key.ends_with(defaultPort)) key.resize(key.size() - defaultPort.size());
    return key;
}

bool sameServer(const URLParts& dest, const http::Request& req) {
    const std::string_view scheme = http::Scheme(req);
    return hostKey(dest.host, dest.scheme.empty() ? scheme : std::string_view(dest.scheme)) ==
           hostKey(req.Header("Host"), scheme);
}

// Whether path lies strictly below folder (both clean).
bool isBelow(const std::string& path, const std::string& folder) {
    return folder == "/" ? path != "/" : path.starts_with(folder + "/");
}

std::string parentOf(const std::string& clean) {
    const std::size_t slash = clean.rfind('/');
    return slash == 0 ? std::string("/") : clean.substr(0, slash);
}

}  // namespace

Outcome Handler::handleCopyMove(http::Context& c, const Access& access) const {
    const http::Request& req = c.request;
    const bool isCopy = req.method == "COPY";
    const std::string_view destHeader = req.Header("Destination");
    auto dest = destHeader.empty() ? std::nullopt : parseURL(destHeader);
    if (!dest) return {400, std::string(kErrInvalidDestination)};
    if (!dest->host.empty() && !sameServer(*dest, req)) return {502, std::string(kErrInvalidDestination)};

    auto src = stripPrefix(req.path);
    if (!src) return src.error();
    auto dst = stripUrlPrefix(req, dest->path);
    if (!dst) return dst.error();
    if (dst->empty()) return {502, std::string(kErrInvalidDestination)};
    const std::string cleanSrc = slashClean(*src);
    const std::string cleanDst = slashClean(*dst);
    if (access.sealed && access.sealed(cleanDst)) return {403, std::string(kErrForbidden)};
    if (cleanSrc == cleanDst) return {403, std::string(kErrDestinationEqualsSource)};
    // Replacing a folder that holds the source would delete the source
    // before it is copied or moved.
    if (isBelow(cleanSrc, cleanDst)) return {403, std::string(kErrDestinationEqualsSource)};
    // A folder copied into itself would copy its own copy, level after
    // level; moved into itself it would leave the tree.
    if (isBelow(cleanDst, cleanSrc)) {
        return explained(403, std::string(isCopy ? "COPY" : "MOVE") + " of a folder into itself\n");
    }

    if (isCopy ? !access.copy : !access.move && !(access.rename && parentOf(cleanSrc) == parentOf(cleanDst))) {
        return {403, std::string(kErrForbidden)};
    }
    if (Outcome named = checkNewName(cleanDst); named.status != 0) return named;
    // The server's own hidden upload names are no client's to make.
    if (util::IsUploadStagingName(std::string_view(cleanDst).substr(cleanDst.rfind('/') + 1))) {
        return {403, std::string(kErrForbidden)};
    }
    if (!isCopy) {
        if (Outcome hidden = checkWritable(cleanSrc, true); hidden.status != 0) return hidden;
    }
    if (Outcome hidden = checkWritable(cleanDst, true); hidden.status != 0) return hidden;

    int depth = kInfiniteDepth;
    if (req.headers.Has("Depth")) {
        auto d = parseDepth(req.Header("Depth"));
        if (!d || *d == 1 || (!isCopy && *d != kInfiniteDepth)) return {400, std::string(kErrInvalidDepth)};
        depth = *d;
    }
    // RFC 4918 10.6: without the header, a destination is replaced.
    const bool overwrite = req.Header("Overwrite") != "F";

    // 404 for a missing source, 409 for a destination without its folder.
    if (auto st = FileSystem->Stat(cleanSrc); !st) return {IsNotExist(st.error()) ? 404 : 403, st.error().message()};
    if (auto st = FileSystem->Stat(parentOf(cleanDst)); !st || !st->isDir) {
        return {409, st ? std::string("webdav: destination's parent is a file") : st.error().message()};
    }

    auto held = confirmLocks(req, isCopy ? std::string_view() : std::string_view(*src), *dst);
    if (!held) return held.error();
    if (isCopy) return copyFiles(*FileSystem, *src, *dst, overwrite, depth, 0);
    return moveFiles(*FileSystem, *src, *dst, overwrite);
}

}  // namespace pellix::webdav
