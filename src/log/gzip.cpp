/*
 * Compresses one file into another with zlib, reading it in pieces of 64 KiB. GzipFile opens both
 * ends and gives the output descriptor to compressInto, where the zlib stream takes it over. If
 * compression fails, GzipFile deletes the partial output.
 */
#include "log/gzip.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "util/unique_fd.hpp"

namespace pellix::log {
namespace {

struct GzCloser {
    void operator()(gzFile f) const {
        if (f) gzclose(f);
    }
};

std::string sysError(std::string_view op, const std::string& path) {
    return fmt::format("{} {}: {}", op, path, std::strerror(errno));
}

Result<void> compressInto(int in, const std::string& src, util::UniqueFd outFd, const std::string& dst) {
    // A failed gzdopen does not close the descriptor, so outFd keeps it until the stream exists.
    gzFile gz = gzdopen(outFd.get(), "wb");
    if (!gz) return Fail(fmt::format("gzip {}: cannot start the stream", dst));
    outFd.release();  // the stream closes it now
    // Closes the stream on the error returns; the good path releases it and closes by hand to see
    // the result.
    std::unique_ptr<gzFile_s, GzCloser> guard(gz);
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0) {
            // A signal interrupted the read before any data came; try again.
            if (errno == EINTR) continue;
            return Fail(sysError("read", src));
        }
        if (n == 0) break;
        if (gzwrite(gz, buf, static_cast<unsigned>(n)) != static_cast<int>(n)) {
            int code = 0;
            const char* msg = gzerror(gz, &code);
            // Z_ERRNO means the system call failed, so the reason is in errno rather than in
            // zlib's text.
            return Fail(fmt::format("gzip {}: {}", dst, code == Z_ERRNO ? std::strerror(errno) : msg));
        }
    }
    // gzclose flushes the last block and the trailer; only its result tells
    // whether the file is complete.
    const int rc = gzclose(guard.release());
    if (rc != Z_OK) return Fail(fmt::format("gzip {}: close failed ({})", dst, rc));
    return {};
}

}  // namespace

Result<void> GzipFile(const std::string& src, const std::string& dst) {
    util::UniqueFd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return Fail(sysError("open", src));
    util::UniqueFd out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out) return Fail(sysError("open", dst));
    Result<void> done = compressInto(in.get(), src, std::move(out), dst);
    if (!done) std::remove(dst.c_str());
    return done;
}

}  // namespace pellix::log
