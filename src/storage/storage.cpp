/*
 * Numbers storage configurations and opens the local files that links name.
 */
#include "storage/storage.hpp"

#include <fcntl.h>

#include <atomic>
#include <cerrno>

#include "util/path.hpp"

namespace pellix::storage {

void Storage::NextGeneration() {
    static std::atomic<std::uint64_t> last{0};
    // fetch_add returns the earlier value, so numbers start at 1 and 0 means no record was set
    // yet.
    generation_.store(last.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_release);
}

Result<util::UniqueFd> Storage::OpenLink(const msg::LinkInfo& link) {
    util::UniqueFd fd(::open(link.Url.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return Fail(util::PathErrorText("open", link.Url, errno));
    return fd;
}

}  // namespace pellix::storage
