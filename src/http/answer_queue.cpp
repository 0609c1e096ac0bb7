/*
 * Queues the bytes of an answer and writes them to a socket in order, as far as the socket takes
 * them. A piece is owned memory, lent memory or a range of a file. SendTo and SendThrough write
 * from the front, while Front and Consume serve a caller that writes the bytes itself. A partly
 * sent piece keeps its progress, so the next call resumes there. Nothing here locks.
 */
#include "http/answer_queue.hpp"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pellix::http {

namespace {

// Memory pieces up to this size take later small pieces in; larger writes
// become pieces of their own.
constexpr std::size_t kJoinLimit = 64 * 1024;
constexpr int kMaxGather = 16;

std::string errnoText(std::string_view op, int err) {
    std::string text(op);
    text += ": ";
    text += std::strerror(err);
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

void AnswerQueue::Append(std::string_view data) {
    if (data.empty()) return;
    memory_ += data.size();
    if (!Empty()) {
        Piece& last = pieces_.back();
        // A last piece of 60,000 bytes takes in 5,000 more, but 6,000 would pass 65,536 and start
        // a new piece. Lent memory and files cannot grow, so they are left alone.
        if (last.fd < 0 && last.lent.data() == nullptr && last.bytes.size() + data.size() <= kJoinLimit) {
            last.bytes.append(data);
            return;
        }
    }
    Piece p;
    p.bytes.reserve(std::max(data.size(), std::min<std::size_t>(kJoinLimit, 4096)));
    p.bytes.assign(data);
    pieces_.push_back(std::move(p));
}

void AnswerQueue::Adopt(std::string&& bytes) {
    if (bytes.empty()) return;
    memory_ += bytes.size();
    Piece p;
    p.bytes = std::move(bytes);
    pieces_.push_back(std::move(p));
}

void AnswerQueue::Lend(std::string_view bytes) {
    if (bytes.empty()) return;
    Piece p;
    // Just the view is kept: the memory must stay valid and unchanged until the piece is sent or
    // cleared, and memory_ does not count it.
    p.lent = bytes;
    pieces_.push_back(std::move(p));
}

Result<void> AnswerQueue::AppendFile(int fd, std::uint64_t offset, std::uint64_t length) {
    if (length == 0) return {};
    // The queue's own descriptor lets the caller close fd at once; popFront closes the copy. Both
    // share one file position, so sending and reading pass explicit offsets.
    int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return Fail(errnoText("dup", errno));
    Piece p;
    p.fd = own;
    p.offset = offset;
    p.length = length;
    pieces_.push_back(std::move(p));
    ++files_;
    return {};
}

void AnswerQueue::popFront() {
    Piece& p = front();
    if (p.fd >= 0) {
        ::close(p.fd);
        --files_;
    }
    memory_ -= p.bytes.size();
    // Frees the buffer now, as the slot itself stays in pieces_ until the queue runs empty.
    std::string().swap(p.bytes);
    p.lent = {};
    if (++head_ == pieces_.size()) {
        pieces_.clear();
        head_ = 0;
    }
}

void AnswerQueue::Clear() {
    while (!Empty()) popFront();
}

Result<bool> AnswerQueue::SendTo(int sock) {
    while (!Empty()) {
        if (front().fd < 0) {
            iovec iov[kMaxGather];
            int n = 0;
            for (auto it = pieces_.begin() + static_cast<std::ptrdiff_t>(head_); it != pieces_.end() && it->fd < 0 && n < kMaxGather; ++it, ++n) {
                const std::string_view m = memoryOf(*it);
                iov[n].iov_base = const_cast<char*>(m.data()) + it->done;
                iov[n].iov_len = m.size() - it->done;
            }
            ssize_t w = ::writev(sock, iov, n);
            if (w < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN) return false;
                return Fail(errnoText("write", errno));
            }
            sent_ += static_cast<std::uint64_t>(w);
            auto left = static_cast<std::size_t>(w);
            // With pieces of 100 and 50 bytes, a write of 120 pops the first and sets done to 20
            // on the second.
            while (left > 0) {
                Piece& p = front();
                std::size_t rest = memoryOf(p).size() - p.done;
                if (left < rest) {
                    p.done += left;
                    break;
                }
                left -= rest;
                popFront();
            }
            continue;
        }
        Piece& p = front();
        off_t off = static_cast<off_t>(p.offset);
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(p.length, 1u << 30));
        ssize_t w = ::sendfile(sock, p.fd, &off, want);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) return false;
            return Fail(errnoText("write", errno));
        }
        // Zero-length ranges are not queued, so nothing sent means that the file ended before the
        // promised length.
        if (w == 0) return Fail("unexpected EOF");
        sent_ += static_cast<std::uint64_t>(w);
        p.offset += static_cast<std::uint64_t>(w);
        p.length -= static_cast<std::uint64_t>(w);
        if (p.length == 0) popFront();
    }
    return true;
}

// Returns how many bytes of extra went out. Extra is not queued, so the caller keeps the rest; 0
// also covers a full socket.
Result<std::size_t> AnswerQueue::SendThrough(int sock, std::string_view extra) {
    iovec iov[kMaxGather];
    int n = 0;
    std::size_t queued = 0;
    for (auto it = pieces_.begin() + static_cast<std::ptrdiff_t>(head_); it != pieces_.end(); ++it, ++n) {
        // The last entry is kept for extra, so 15 pieces fit and a 16th sends them all through
        // SendTo. That returns true with the queue empty, so the recursion is one deep.
        if (it->fd >= 0 || n == kMaxGather - 1) {
            // Files or many pieces ahead: those go first, the ordinary way.
            auto r = SendTo(sock);
            if (!r) return Fail(r.error());
            if (!*r) return std::size_t{0};
            return SendThrough(sock, extra);
        }
        const std::string_view m = memoryOf(*it);
        iov[n].iov_base = const_cast<char*>(m.data()) + it->done;
        iov[n].iov_len = m.size() - it->done;
        queued += iov[n].iov_len;
    }
    iov[n].iov_base = const_cast<char*>(extra.data());
    iov[n].iov_len = extra.size();
    ssize_t w;
    do {
        w = ::writev(sock, iov, n + 1);
    } while (w < 0 && errno == EINTR);
    if (w < 0) {
        if (errno == EAGAIN) return std::size_t{0};
        return Fail(errnoText("write", errno));
    }
    auto k = static_cast<std::size_t>(w);
    // With 100 bytes queued, a write of 80 returns 0 and one of 120 returns 20. Consume counts the
    // queued part in sent_, so just the rest is added below.
    if (k < queued) {
        Consume(k);
        return std::size_t{0};
    }
    Consume(queued);
    sent_ += k - queued;
    return k - queued;
}

// The view points into the piece or into scratch, and nothing is taken off until Consume. A file
// read may return less than asked. max must be above zero, or a file piece fails as ended.
Result<std::string_view> AnswerQueue::Front(std::string& scratch, std::size_t max) {
    if (Empty()) return std::string_view{};
    Piece& p = front();
    if (p.fd < 0) return memoryOf(p).substr(p.done, max);
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(p.length, max));
    scratch.resize(want);
    for (;;) {
        ssize_t n = ::pread(p.fd, scratch.data(), want, static_cast<off_t>(p.offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail(errnoText("read", errno));
        if (n == 0) return Fail("unexpected EOF");
        return std::string_view(scratch.data(), static_cast<std::size_t>(n));
    }
}

void AnswerQueue::Consume(std::size_t n) {
    // n must not exceed what is queued, as all of it is counted before the pieces are walked.
    sent_ += n;
    while (n > 0 && !Empty()) {
        Piece& p = front();
        if (p.fd < 0) {
            std::size_t rest = memoryOf(p).size() - p.done;
            if (n < rest) {
                p.done += n;
                return;
            }
            n -= rest;
            popFront();
        } else {
            std::uint64_t k = std::min<std::uint64_t>(n, p.length);
            p.offset += k;
            p.length -= k;
            n -= static_cast<std::size_t>(k);
            if (p.length == 0) popFront();
        }
    }
}

}  // namespace pellix::http
