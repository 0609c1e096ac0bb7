/*
 * Stores a stream of bytes that is appended at one end and read once from the other, its start in
 * a string and its tail in a file. Append fills the string until roomInMemory refuses a piece;
 * that piece and all later ones go to the file. So the string is the prefix of the body, and a
 * file position is the body position minus memory_.size(), which both Append and Read count on.
 */
#include "http/body_spool.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>

namespace pellix::http {

namespace {

std::string spoolError(std::string_view op, int err) {
    return std::string(op) + ": " + std::strerror(err);
}

// An anonymous file: O_TMPFILE where the file system has it, else a named
// one removed at once.
int openTemp(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = dir + "/pellix-body-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

}  // namespace

BodySpool::BodySpool(std::size_t memoryLimit, std::string tempDir, SpoolBudget* budget)
    : memoryLimit_(memoryLimit), tempDir_(std::move(tempDir)), budget_(budget) {}

BodySpool::~BodySpool() {
    if (fd_ >= 0) ::close(fd_);
    if (budget_ != nullptr && granted_ > 0) budget_->Give(granted_);
}

bool BodySpool::roomInMemory(std::size_t more) {
    const std::size_t want = memory_.size() + more;
    if (want > memoryLimit_) return false;
    if (budget_ == nullptr) return true;
    std::size_t have = std::min(memoryLimit_, kFreeMemory + granted_);
    if (want > have) {
        // Taken in steps, so a body a little over the free piece does not
        // claim the whole limit.
        constexpr std::size_t kStep = 16 * 1024;
        // Rounds the shortfall up to whole steps, capped at the limit. With a limit of 65536, 4000
        // bytes held and 200 more, want is 4200 and have 4096, so the missing 104 bytes claim
        // 16384 and have becomes 20480.
        const std::size_t step = std::min(memoryLimit_ - have, (want - have + kStep - 1) / kStep * kStep);
        if (!budget_->Take(step)) return false;
        granted_ += step;
        have += step;
    }
    // The string's room is what was counted, not its doubling growth.
    if (memory_.capacity() < have) memory_.reserve(have);
    return true;
}

Result<void> BodySpool::Append(std::string_view piece) {
    if (fd_ < 0 && roomInMemory(piece.size())) {
        memory_.append(piece);
        size_ += piece.size();
        return {};
    }
    if (fd_ < 0) {
        fd_ = openTemp(tempDir_);
        if (fd_ < 0) return Fail(spoolError("open temporary body file", errno));
    }
    // size_ grows only after the whole piece is written, so a failed write leaves the end where it
    // was. With 4000 bytes in memory and a size of 10000, the next piece lands at file position
    // 6000.
    const std::uint64_t fileEnd = size_ - memory_.size();
    std::size_t done = 0;
    while (done < piece.size()) {
        ssize_t n = ::pwrite(fd_, piece.data() + done, piece.size() - done, static_cast<off_t>(fileEnd + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail(spoolError("write temporary body file", errno));
        done += static_cast<std::size_t>(n);
    }
    size_ += piece.size();
    return {};
}

Result<std::size_t> BodySpool::Read(char* buf, std::size_t n) {
    if (readPos_ >= size_ || n == 0) return std::size_t{0};
    // A read stops where memory ends, even if buf has room for more, so a short count does not
    // mean the end of the body; only 0 does.
    if (readPos_ < memory_.size()) {
        std::size_t k = std::min(n, memory_.size() - static_cast<std::size_t>(readPos_));
        std::memcpy(buf, memory_.data() + readPos_, k);
        readPos_ += k;
        return k;
    }
    for (;;) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - readPos_));
        ssize_t got = ::pread(fd_, buf, want, static_cast<off_t>(readPos_ - memory_.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Fail(spoolError("read temporary body file", errno));
        if (got == 0) return Fail("read temporary body file: unexpected EOF");
        readPos_ += static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
    }
}

}  // namespace pellix::http
