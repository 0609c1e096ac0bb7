#pragma once
// The process's limit on open descriptors.

#include <sys/resource.h>

namespace pellix::util {

// Raises the soft limit on open descriptors to the hard one and gives the
// soft limit now in force. Every connection holds a socket and, while it
// sends a file, a duplicate of the file's descriptor, so the usual soft
// limit of 1,024 would run out at about 500 downloads.
rlim_t RaiseOpenFileLimit();

}  // namespace pellix::util
