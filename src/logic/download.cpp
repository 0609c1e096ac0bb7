#include "logic/download.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "log/log.hpp"
#include "logic/folders.hpp"
#include "logic/preferences.hpp"
#include "logic/tree.hpp"
#include "sign/sign.hpp"
#include "storage/storage.hpp"
#include "util/path.hpp"
#include "util/time.hpp"
#include "util/unique_fd.hpp"

namespace pellix::logic {

namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";

void appendPercent(std::string& out, unsigned char ch) {
    out += '%';
    out += kHexUpper[ch >> 4];
    out += kHexUpper[ch & 15];
}

// Bytes that end a URL path ("?", "#"), start an escape ("%"), are turned
// into "/" by browsers ("\") or may not appear in a URL at all. Everything
// else, UTF-8 included, stays readable as the client wrote it.
bool breaksLinkPath(unsigned char ch) {
    if (ch <= 0x20 || ch == 0x7f) return true;
    switch (ch) {
        case '"': case '#': case '%': case '<': case '>': case '?':
        case '\\': case '^': case '`': case '{': case '|': case '}':
            return true;
        default:
            return false;
    }
}

// The link of the file at a standardized path; a folder of a cached engine
// has none.
Result<msg::LinkInfo> fileLink(const std::string& path, storage::Storage& s) {
    if (!s.AllowCache()) {
        msg::FileInfo file;
        file.Path = path;
        return s.Link(file);
    }
    Result<msg::FileInfo> entry = findCacheFile(path, s);
    if (!entry) return Fail(entry.error());
    if (entry->IsDir()) return Fail("<nil>");
    return cacheFileLink(*entry, s);
}

// A refusal whose text names the virtual path where the system's text named
// the local one: answers never show the server's directories. The local
// detail goes to the log.
DownloadRefusal refuseLocal(int status, std::string_view words, std::string text, std::string_view localPath,
                            std::string_view path) {
    log::Sugar().warn("download {}: {}{}", path, words, text);
    for (std::size_t at = 0; !localPath.empty() && (at = text.find(localPath, at)) != std::string::npos;) {
        text.replace(at, localPath.size(), path);
        at += path.size();
    }
    return DownloadRefusal{status, std::string(words) + text};
}

// The local file a direct engine's link names for the virtual path, opened
// and examined.
Download openLocalFile(storage::Storage& s, const msg::LinkInfo& link, const std::string& path) {
    const std::string& localPath = link.Url;
    Result<util::UniqueFd> opened = s.OpenLink(link);
    if (!opened) return refuseLocal(500, "open file error:", opened.error().text, localPath, path);
    struct stat st {};
    if (::fstat(opened->get(), &st) != 0) {
        return refuseLocal(500, "call stat error:", util::PathErrorText("stat", localPath, errno), localPath, path);
    }
    if (S_ISDIR(st.st_mode)) return refuseLocal(400, "no such file:", localPath, localPath, path);
    const std::size_t slash = localPath.rfind('/');
    DownloadFile file;
    file.fd = std::move(*opened);
    file.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    // Only the instant goes out (Last-Modified, in GMT): no zone to look up
    // on every download.
    file.modified = util::Time{.unixSeconds = st.st_mtim.tv_sec, .nanos = static_cast<std::int32_t>(st.st_mtim.tv_nsec)};
    file.name = slash == std::string::npos ? localPath : localPath.substr(slash + 1);
    return file;
}

}  // namespace

std::string localRawUrl(std::string_view host, std::string_view path, std::string_view sig) {
    std::string url;
    url.reserve(host.size() + 4 + path.size() * 3 / 2 + sig.size());
    url.append(host).append("/fd");
    for (unsigned char ch : path) {
        if (breaksLinkPath(ch)) {
            appendPercent(url, ch);
        } else {
            url += static_cast<char>(ch);
        }
    }
    url.append(sig);
    return url;
}

Result<msg::GetFileResp> GetStorageFile(const SiteOrigin& origin, std::string_view path) {
    Result<msg::FileInfo> entry = GetFile(path);
    if (!entry) return Fail(entry.error());

    msg::GetFileResp resp;
    msg::FileInfo& f = resp.File;
    f.Path = entry->GetPath();
    f.Name = entry->GetName();
    f.Size = entry->GetSize();
    f.Modified = entry->ModTime();
    f.IsFolder = entry->IsDir();
    f.Ptype = f.IsFolder ? kPreviewFolder : getPreviewType(f.Name);
    resp.RawUrl = entry->GetRaw();
    if (f.IsFolder || !resp.RawUrl.empty()) return resp;

    // "/fd" followed by a path without its leading "/" would name another
    // route; the link and its signature use the rooted form.
    std::string linkPath;
    if (!path.starts_with('/')) linkPath = "/";
    linkPath.append(path);
    const std::shared_ptr<const SitePrefs> prefs = CurrentPrefs();
    Result<FolderGuard> guard = GuardOf(linkPath);
    if (!guard) return Fail(guard.error());
    std::string sig;
    if (prefs->GlobalSign || guard->guarded) {
        sig = "?sig=" + sign::Gen(linkPath, "", prefs->SignExpiration, guard->stamp);
    }
    resp.RawUrl = localRawUrl(getHost(origin), linkPath, sig);
    return resp;
}

bool NeedsSignature(std::string_view path) {
    return CurrentPrefs()->GlobalSign || IsBelowProtectedFolder(path);
}

Result<void> CheckLinkSignature(std::string_view path, std::string_view sig) {
    Result<FolderGuard> guard = GuardOf(path);
    // Without the settings no signature can be told valid.
    if (!guard) return Fail(guard.error());
    const bool needed = CurrentPrefs()->GlobalSign || guard->guarded;
    return sign::Check(path, sig, needed || !sig.empty(), guard->stamp);
}

Download ProxyFile(std::string_view rawPath) {
    const std::string path = util::StandardPath(rawPath);
    const std::shared_ptr<storage::Storage> s = ResolveStorage(path);
    if (!s) return DownloadRefusal{400, "no such file:" + path};
    Result<msg::LinkInfo> link = fileLink(path, *s);
    if (!link) return DownloadRefusal{500, "link file error:" + link.error().text};
    if (!s->IsDirect()) return DownloadRedirect{std::move(link->Url)};
    return openLocalFile(*s, *link, path);
}

namespace {

FileRead fromOpened(storage::Opener::Opened&& o) {
    FileRead read;
    read.entry.Name = o.name;
    read.entry.IsFolder = o.isDir;
    read.entry.Size = o.size;
    read.entry.Modified = o.modified;
    if (!o.isDir) {
        read.answer = DownloadFile{.fd = std::move(o.fd),
                                   .size = o.isRegular ? static_cast<std::uint64_t>(o.size) : 0,
                                   .modified = o.modified,
                                   .name = std::move(o.name)};
    }
    return read;
}

}  // namespace

Result<FileRead> ReadFile(std::string_view rawPath) {
    const std::string path = util::StandardPath(rawPath);
    if (path != "/") {
        const std::shared_ptr<storage::Storage> s = ResolveStorage(path);
        storage::Opener* opener = s && s->IsDirect() ? s->AsOpener() : nullptr;
        if (opener != nullptr) {
            if (Result<storage::Opener::Opened> opened = opener->Open(path)) return fromOpened(std::move(*opened));
        }
    }
    // What could not be opened at once takes the two steps, which tell a
    // missing entry (an error) from one that exists but cannot be read (its
    // download's refusal).
    Result<msg::FileInfo> entry = GetFile(path);
    if (!entry) return Fail(entry.error());
    FileRead read{.entry = std::move(*entry), .answer = std::nullopt};
    if (!read.entry.IsDir()) read.answer = ProxyFile(path);
    return read;
}

}  // namespace pellix::logic
