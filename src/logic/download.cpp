#include "logic/download.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "http/fileserve.hpp"
#include "http/mime.hpp"
#include "log/unique_fd.hpp"
#include "logic/preferences.hpp"
#include "logic/tree.hpp"
#include "sign/sign.hpp"
#include "storage/storage.hpp"
#include "util/path.hpp"
#include "util/time.hpp"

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

// Query-component escaping, as the filename* parameter gets it.
void appendQueryEscaped(std::string& out, std::string_view s) {
    for (unsigned char ch : s) {
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
            ch == '_' || ch == '.' || ch == '~') {
            out += static_cast<char>(ch);
        } else if (ch == ' ') {
            out += '+';
        } else {
            appendPercent(out, ch);
        }
    }
}

// The name inside the quoted filename parameter. A quote or backslash would
// end or bend the quoted string and a line break would start a header of the
// file's choosing, so those are escaped or replaced; filename* carries the
// exact name anyway.
void appendQuotedName(std::string& out, std::string_view name) {
    for (unsigned char ch : name) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20 || ch == 0x7f) {
            out += '_';
        } else {
            out += static_cast<char>(ch);
        }
    }
}

void plainText(http::Context& c, int status, std::string_view body) {
    c.String(status, "text/plain; charset=utf-8", body);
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

// Pieces up to this size are read and written with the answer's head in one
// send; a separate sendfile would cost a second system call and a second
// segment on the wire for every small file and short range.
constexpr std::size_t kInlineLimit = 16 * 1024;

class LocalFile final : public http::Content {
public:
    LocalFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    Result<void> Send(http::ResponseWriter& w, std::uint64_t offset, std::uint64_t length) const override {
        if (length > kInlineLimit) return w.SendFile(fd_, offset, length);
        char buf[kInlineLimit];
        std::size_t got = 0;
        while (got < length) {
            const ssize_t n = ::pread(fd_, buf + got, length - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return Fail("file ended before its size");
            got += static_cast<std::size_t>(n);
        }
        return w.Write(std::string_view(buf, got));
    }

private:
    int fd_;
    std::uint64_t size_;
};

void serveLocalFile(http::Context& c, storage::Storage& s, const msg::LinkInfo& link) {
    const std::string& localPath = link.Url;
    Result<log::UniqueFd> opened = s.OpenLink(link);
    if (!opened) {
        plainText(c, 500, "open file error:" + opened.error().text);
        return;
    }
    const log::UniqueFd fd = std::move(*opened);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        plainText(c, 500, "call stat error:" + util::PathErrorText("stat", localPath, errno));
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        plainText(c, 400, "no such file:" + localPath);
        return;
    }
    setAttach(c.writer, localPath);
    const std::uint64_t size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    const LocalFile content(fd.get(), size);
    http::ServeContent(c, localPath, util::LocalTime(st.st_mtim.tv_sec, static_cast<std::int32_t>(st.st_mtim.tv_nsec)),
                       content);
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

Result<msg::GetFileResp> GetStorageFile(const http::Request& req, std::string_view path) {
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
    std::string sig;
    if (prefs->GlobalSign) sig = "?sig=" + sign::Gen(linkPath, "", prefs->SignExpiration);
    resp.RawUrl = localRawUrl(getHost(req), linkPath, sig);
    return resp;
}

void ProxyFile(http::Context& c, std::string_view rawPath) {
    const std::string path = util::StandardPath(rawPath);
    const std::shared_ptr<storage::Storage> s = ResolveStorage(path);
    if (!s) {
        plainText(c, 400, "no such file:" + path);
        return;
    }
    Result<msg::LinkInfo> link = fileLink(path, *s);
    if (!link) {
        plainText(c, 500, "link file error:" + link.error().text);
        return;
    }
    if (!s->IsDirect()) {
        c.Redirect(302, link->Url);
        return;
    }
    serveLocalFile(c, *s, *link);
}

void setAttach(http::ResponseWriter& w, std::string_view localPath) {
    const std::size_t slash = localPath.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? localPath : localPath.substr(slash + 1);
    static constexpr std::string_view kBefore = "attachment; filename=\"";
    static constexpr std::string_view kBetween = "\"; filename*=UTF-8''";
    std::string disposition;
    disposition.reserve(kBefore.size() + kBetween.size() + name.size() * 4);
    disposition.append(kBefore);
    appendQuotedName(disposition, name);
    disposition.append(kBetween);
    appendQueryEscaped(disposition, name);
    w.Header().Set("Content-Disposition", std::move(disposition));
    w.Header().Set("Content-Type", http::MimeTypeByExtension(http::FileExtension(name)));
}

}  // namespace pellix::logic
