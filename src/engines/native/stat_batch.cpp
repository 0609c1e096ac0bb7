#include "engines/native/stat_batch.hpp"

#include <fcntl.h>
#include <liburing.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>

namespace pellix::native {

namespace {

// Names in flight at once: the statx buffers of a batch take 32 KiB.
constexpr unsigned kBatch = 128;
// Below this many names, a batch's trip through the kernel's worker costs
// more than the system calls it saves (a thread's first batch also makes
// its ring, as much as 150 fstatat calls, once).
constexpr std::size_t kFewNames = 16;
// Kernel threads that run the look-ups of one ring. One, as the calling
// thread waits anyway: a second one costs more than it saves on a folder
// the kernel has in memory, and would stay beside the thread as well.
constexpr unsigned kWorkers = 1;
// Tries of a system call that a signal or a full queue interrupted.
constexpr int kRetries = 16;

constexpr unsigned kStatxMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME;

// ThreadSanitizer cannot follow the ring: liburing maps its queues with its
// own system calls, which the sanitizer does not intercept, so the state it
// keeps for an earlier ring's memory at the same address reads as a race
// with the thread that used that ring. Its builds look names up one by one.
#if defined(__SANITIZE_THREAD__)
constexpr bool kRingSeenBySanitizer = false;
#else
constexpr bool kRingSeenBySanitizer = true;
#endif

// Set once io_uring (or its statx) proves missing or forbidden here: an
// old kernel, a sandbox, or kernel.io_uring_disabled. Never cleared.
std::atomic<bool> ringUnusable{!kRingSeenBySanitizer};

EntryStat entryStat(unsigned mode, std::int64_t size, std::int64_t mtimeSeconds, std::int64_t mtimeNanos) {
    return EntryStat{.err = 0,
                     .isDir = S_ISDIR(mode),
                     .isLink = S_ISLNK(mode),
                     .size = size,
                     .mtimeSeconds = mtimeSeconds,
                     .mtimeNanos = static_cast<std::int32_t>(mtimeNanos)};
}

EntryStat fromStat(const struct stat& st) {
    return entryStat(st.st_mode, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

EntryStat fromStatx(const struct statx& sx) {
    return entryStat(sx.stx_mode, static_cast<std::int64_t>(sx.stx_size), sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
}

EntryStat statOne(int dirFd, const char* name) {
    struct stat st;  // filled by fstatat; zeroing it costs more than the call's own work
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryStat{.err = errno};
    return fromStat(st);
}

bool retryable(int err) { return err == EINTR || err == EAGAIN || err == EBUSY; }

// One ring with the buffers its look-ups write into. The kernel writes a
// buffer until its completion is reaped, so a ring whose look-ups could not
// all be reaped is never freed (see StatEach).
class StatRing {
public:
    StatRing() {
        // Only the thread that made it uses the ring, so completions may wait
        // until that thread asks for them: it is woken once per batch rather
        // than by each look-up done (a fifth less CPU per listing). Kernels
        // before 6.1 refuse these flags and get a plain ring.
        int r = ::io_uring_queue_init(kBatch, &ring_, IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN);
        if (r == -EINVAL) r = ::io_uring_queue_init(kBatch, &ring_, 0);
        if (r < 0) {
            if (r == -ENOSYS || r == -EPERM || r == -EACCES) ringUnusable.store(true, std::memory_order_relaxed);
            return;
        }
        ready_ = true;
        unsigned workers[2] = {0, kWorkers};  // 0: the bounded class as it is
        (void)::io_uring_register_iowq_max_workers(&ring_, workers);
    }
    ~StatRing() {
        if (ready_) ::io_uring_queue_exit(&ring_);
    }
    StatRing(const StatRing&) = delete;
    StatRing& operator=(const StatRing&) = delete;

    bool Ready() const { return ready_; }

    // Looks up names[0..count) (count <= kBatch) into out. Returns how many
    // of them, from the first, are done; the caller looks up the rest one
    // by one. Sets *stuck when submitted look-ups could not be reaped: the
    // ring must then outlive the process.
    std::size_t Batch(int dirFd, const char* const* names, std::size_t count, EntryStat* out, bool* stuck) {
        for (std::size_t i = 0; i < count; ++i) {
            io_uring_sqe* sqe = ::io_uring_get_sqe(&ring_);
            if (sqe == nullptr) return 0;  // the queue is drained between batches: cannot happen
            ::io_uring_prep_statx(sqe, dirFd, names[i], AT_SYMLINK_NOFOLLOW, kStatxMask, &buffers_[i]);
            ::io_uring_sqe_set_data64(sqe, i);
        }
        std::size_t submitted = 0;
        for (int tries = 0; submitted < count && tries < kRetries;) {
            const int r = ::io_uring_submit_and_wait(&ring_, static_cast<unsigned>(count - submitted));
            if (r > 0) {
                submitted += static_cast<std::size_t>(r);
            } else if (r == 0 || !retryable(-r) || ++tries == kRetries) {
                break;
            }
        }
        // Everything submitted is reaped before the buffers are read or the
        // ring goes; what was never submitted is looked up one by one.
        std::size_t reaped = 0;
        for (int tries = 0; reaped < submitted;) {
            io_uring_cqe* cqe = nullptr;
            const int r = ::io_uring_wait_cqe(&ring_, &cqe);
            if (r < 0) {
                if (retryable(-r) && ++tries < 1000) continue;
                *stuck = true;
                return 0;
            }
            const std::size_t i = ::io_uring_cqe_get_data64(cqe);
            const int res = cqe->res;
            ::io_uring_cqe_seen(&ring_, cqe);
            ++reaped;
            if (i >= count) continue;
            if (res == 0) {
                out[i] = fromStatx(buffers_[i]);
            } else if (res == -ENOENT) {
                out[i] = EntryStat{.err = ENOENT};
            } else {
                // statx itself unknown to this kernel's io_uring, or a
                // failure whose exact errno the one-by-one call tells.
                if (res == -EINVAL) ringUnusable.store(true, std::memory_order_relaxed);
                out[i] = statOne(dirFd, names[i]);
            }
        }
        return submitted;
    }

private:
    io_uring ring_{};
    bool ready_ = false;
    struct statx buffers_[kBatch];
};

// The ring of the calling thread, made on its first large listing and kept
// until the thread ends: making a ring maps its queues and starts a kernel
// worker for it, and removing one unmaps them, which makes every core that
// runs the server flush its address cache. Made and removed per listing,
// that cost a third of what the look-ups of 1,000 names cost.
thread_local std::unique_ptr<StatRing> threadRing;

}  // namespace

void StatEachOneByOne(int dirFd, std::span<const char* const> names, std::span<EntryStat> out) {
    for (std::size_t i = 0; i < names.size() && i < out.size(); ++i) out[i] = statOne(dirFd, names[i]);
}

void StatEach(int dirFd, std::span<const char* const> names, std::span<EntryStat> out) {
    const std::size_t n = std::min(names.size(), out.size());
    std::size_t done = 0;
    if (n >= kFewNames && !ringUnusable.load(std::memory_order_relaxed)) {
        if (!threadRing) threadRing = std::make_unique<StatRing>();
        bool stuck = false;
        bool leftOver = false;
        while (threadRing->Ready() && done < n) {
            const std::size_t count = std::min<std::size_t>(kBatch, n - done);
            const std::size_t batched =
                threadRing->Batch(dirFd, names.data() + done, count, out.data() + done, &stuck);
            done += batched;
            if (batched < count) {
                leftOver = true;
                break;
            }
        }
        // The kernel may still write into a stuck ring's buffers: it is never
        // freed. A batch cut short leaves look-ups queued but never submitted,
        // naming this call's names: the ring goes, lest the next listing
        // submit them. Either way, and when no ring could be made, the next
        // listing makes a new one.
        if (stuck) {
            (void)threadRing.release();
        } else if (leftOver || !threadRing->Ready()) {
            threadRing.reset();
        }
    }
    StatEachOneByOne(dirFd, names.subspan(done, n - done), out.subspan(done, n - done));
}

}  // namespace pellix::native
