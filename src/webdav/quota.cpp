/*
 * Resolves a handler path to its owning storage and reports the free and used bytes of the file
 * system under that storage's root, through statvfs. A storage that is not a native one yields
 * nothing before the kernel is asked. The last answer is kept per thread, failures included, until
 * a second passes or another root is asked for.
 */
#include "webdav/quota.hpp"

#include <sys/statvfs.h>

#include <chrono>
#include <memory>
#include <string>

#include "engines/native/native.hpp"
#include "logic/storages.hpp"
#include "webdav/handler_path.hpp"

namespace pellix::webdav {

namespace {

constexpr std::chrono::seconds kRemembered{1};

struct Remembered {
    std::string root;
    std::chrono::steady_clock::time_point taken;
    std::optional<QuotaFigures> figures;
};

std::optional<QuotaFigures> figuresOf(const std::string& root) {
    struct statvfs st {};
    if (::statvfs(root.c_str(), &st) != 0) return std::nullopt;
    // Block counts are in f_frsize units, with f_bsize as the fallback when that is zero. With
    // 4096-byte units, 1000 blocks and 400 free, used is 600 * 4096 = 2457600 bytes.
    const std::uint64_t unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
    QuotaFigures q;
    q.availableBytes = static_cast<std::uint64_t>(st.f_bavail) * unit;
    q.usedBytes = static_cast<std::uint64_t>(st.f_blocks - st.f_bfree) * unit;
    return q;
}

}  // namespace

std::optional<QuotaFigures> QuotaOf(std::string_view path) {
    const std::shared_ptr<storage::Storage> owner = logic::mountOwning(slashClean(path));
    const auto* local = dynamic_cast<const native::Native*>(owner.get());
    if (local == nullptr) return std::nullopt;
    const std::string root = local->GetRootPath();
    thread_local Remembered last;
    const auto now = std::chrono::steady_clock::now();
    if (last.root != root || now - last.taken >= kRemembered) {
        last.root = root;
        last.taken = now;
        last.figures = figuresOf(root);
    }
    return last.figures;
}

}  // namespace pellix::webdav
