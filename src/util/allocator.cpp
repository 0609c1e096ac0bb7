#include "util/allocator.hpp"

#include <malloc.h>

#include <algorithm>
#include <thread>

namespace pellix::util {

void TuneAllocator() {
    // glibc gives every new thread an arena of its own, up to eight per
    // core, and keeps what each has held. The loops' helper threads come and
    // go (see http/loop_threads), so arenas piled up at about a megabyte
    // each; one per loop is enough, as threads rarely allocate at once.
    // Under 64 PROPFINDs one arena in all, or smaller mmap and trim
    // thresholds, changed the peak by less than the spread between runs.
    mallopt(M_ARENA_MAX, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
}

void ReleaseFreeMemory() {
    // free() returns only the top of an arena to the system; what a burst
    // freed below live blocks stayed resident: after a load of uploads and
    // downloads the next PROPFIND load peaked about 2.5 MB higher.
    malloc_trim(0);
}

}  // namespace pellix::util
