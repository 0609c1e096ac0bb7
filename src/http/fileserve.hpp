#pragma once
// Serving one representation with byte ranges and conditional requests
// (RFC 9110): Last-Modified, Accept-Ranges, 206 with one part or a
// multipart/byteranges body, 416, and 304/412 from If-Match,
// If-Unmodified-Since, If-None-Match, If-Modified-Since and If-Range. An
// ETag the caller put on the response takes part in the comparisons. The body
// is streamed from its source, never copied whole.

#include <fcntl.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/context.hpp"
#include "util/result.hpp"
#include "util/time.hpp"
#include "util/unique_fd.hpp"

namespace pellix::http {

// Where the bytes of an answer come from.
class Content {
public:
    virtual ~Content() = default;
    virtual std::uint64_t Size() const = 0;
    // Writes length bytes from offset to w.
    virtual Result<void> Send(ResponseWriter& w, std::uint64_t offset, std::uint64_t length) const = 0;
    // A copy that stays valid after the handler returned, for answers
    // produced later (a file's is a duplicate descriptor); null when none
    // can be made.
    virtual std::shared_ptr<const Content> Keep() const = 0;
};

// A content of type File (constructed from a descriptor and a size) that
// owns a duplicate of fd; null when it cannot be made.
template <class File>
std::shared_ptr<const Content> KeepFile(int fd, std::uint64_t size) {
    struct Owned {
        explicit Owned(util::UniqueFd d) : fd(std::move(d)) {}
        util::UniqueFd fd;
    };
    struct Kept final : private Owned, public File {
        Kept(util::UniqueFd d, std::uint64_t n) : Owned(std::move(d)), File(Owned::fd.get(), n) {}
    };
    util::UniqueFd dup(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!dup) return nullptr;
    return std::make_shared<const Kept>(std::move(dup), size);
}

// An open file; the caller keeps it open and closes it afterwards.
class FileContent : public Content {
public:
    FileContent(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    Result<void> Send(ResponseWriter& w, std::uint64_t offset, std::uint64_t length) const override;
    std::shared_ptr<const Content> Keep() const override { return KeepFile<FileContent>(fd_, size_); }

private:
    int fd_;
    std::uint64_t size_;
};

// Bytes in memory that outlive the answer.
class MemoryContent final : public Content {
public:
    explicit MemoryContent(std::string_view data) : data_(data) {}
    std::uint64_t Size() const override { return data_.size(); }
    Result<void> Send(ResponseWriter& w, std::uint64_t offset, std::uint64_t length) const override;
    std::shared_ptr<const Content> Keep() const override { return std::make_shared<const MemoryContent>(data_); }

private:
    std::string_view data_;
};

// Answers the request in c with content. name chooses the media type when the
// response has no Content-Type yet; a zero (or 1970-01-01) modTime means the
// time is unknown and no Last-Modified is sent. A failed write ends the
// answer and closes the connection; nothing is thrown.
void ServeContent(Context& c, std::string_view name, const util::Time& modTime, const Content& content);

// IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string FormatHTTPDate(std::int64_t unixSeconds);
// The same text held in place, for a header set on every answer.
struct HTTPDate {
    std::array<char, 48> text{};  // the longest year an int64 of seconds reaches fits
    std::size_t size = 0;
    std::string_view view() const { return {text.data(), size}; }
};
HTTPDate FormatHTTPDateText(std::int64_t unixSeconds);
// Any of the three HTTP-date forms (IMF-fixdate, RFC 850, asctime).
std::optional<std::int64_t> ParseHTTPDate(std::string_view text);

}  // namespace pellix::http
