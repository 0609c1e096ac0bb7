/*
 * Reads the descriptor limits, then lifts the soft one; 0 means they could not be read.
 */
#include "util/fd_limit.hpp"

namespace pellix::util {

rlim_t RaiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur == limit.rlim_max) return limit.rlim_cur;
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // A refused raise leaves the old soft limit in force.
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) return limit.rlim_cur;
    return raised.rlim_cur;
}

}  // namespace pellix::util
