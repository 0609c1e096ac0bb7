// The start-up sweep on its own thread, apart from the naming in
// upload_staging.cpp, which needs neither threads nor logging.

#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "log/log.hpp"
#include "webdav/upload_staging.hpp"

namespace pellix::webdav {

void StartLeftoverSweep(std::string root) {
    std::thread([root = std::move(root)] {
        // Behind everything the server does: a priority of this thread alone.
        (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
        constexpr std::size_t kMaxEntries = 1'000'000;
        const SweepTotals t = SweepLeftoverStaging(root, kMaxEntries);
        if (t.removed > 0) {
            log::Sugar().info("removed {} leftover upload file(s) from the mirror directory", t.removed);
        }
        if (!t.complete) {
            log::Sugar().info("the sweep of leftover upload files stopped after {} entries of the mirror directory",
                              kMaxEntries);
        }
    }).detach();
}

}  // namespace pellix::webdav
