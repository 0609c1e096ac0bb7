#include "http/attachment.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "http/fileserve.hpp"
#include "http/mime.hpp"

namespace pellix::http {

namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";

// Query-component escaping, as the filename* parameter gets it.
void appendQueryEscaped(std::string& out, std::string_view s) {
    for (unsigned char ch : s) {
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
            ch == '_' || ch == '.' || ch == '~') {
            out += static_cast<char>(ch);
        } else if (ch == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHexUpper[ch >> 4];
            out += kHexUpper[ch & 15];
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

// Pieces up to this size are read and written with the answer's head in one
// send; a separate sendfile would cost a second system call and a second
// segment on the wire for every small file and short range.
constexpr std::size_t kInlineLimit = 16 * 1024;

class LocalFile : public Content {
public:
    LocalFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    Result<void> Send(ResponseWriter& w, std::uint64_t offset, std::uint64_t length) const override {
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
    std::shared_ptr<const Content> Keep() const override { return KeepFile<LocalFile>(fd_, size_); }

private:
    int fd_;
    std::uint64_t size_;
};

}  // namespace

void SetAttach(ResponseWriter& w, std::string_view name) {
    static constexpr std::string_view kBefore = "attachment; filename=\"";
    static constexpr std::string_view kBetween = "\"; filename*=UTF-8''";
    // The header keeps its own copy: the text is built in a room each
    // thread reuses.
    thread_local std::string disposition;
    disposition.assign(kBefore);
    appendQuotedName(disposition, name);
    disposition.append(kBetween);
    appendQueryEscaped(disposition, name);
    w.Header().Set("Content-Disposition", disposition);
    w.Header().Set("Content-Type", MimeTypeByExtension(FileExtension(name)));
}

void ServeAttachment(Context& c, util::UniqueFd fd, std::uint64_t size, const util::Time& modified,
                     std::string_view name) {
    SetAttach(c.writer, name);
    const LocalFile content(fd.get(), size);
    ServeContent(c, name, modified, content);
}

}  // namespace pellix::http
