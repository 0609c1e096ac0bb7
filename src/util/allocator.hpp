#pragma once
// The settings of the process's allocator (glibc's malloc), kept in one
// place with the measurements behind them.

namespace pellix::util {

// Called once at start, before any thread exists.
void TuneAllocator();

// Hands the pages of freed memory back to the system. For a quiet moment
// after a burst of requests: it walks every arena under its lock.
void ReleaseFreeMemory();

}  // namespace pellix::util
