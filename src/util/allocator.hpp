#pragma once
// What the process keeps resident: the settings of its allocator (glibc's
// malloc) and the pages it lets go, kept in one place with the
// measurements behind them.

namespace pellix::util {

// Called once at start, before any thread exists.
void TuneAllocator();

// Hands the pages of freed memory back to the system. For a quiet moment
// after a burst of requests: it walks every arena under its lock.
void ReleaseFreeMemory();

// Unmaps the read-only pages of the program and its libraries (code,
// constants), which the next use maps again from the page cache. Called
// once start-up is over, so that what start-up alone ran stops counting
// as the process's resident memory. Safe from any thread.
void ReleaseStartupPages();

}  // namespace pellix::util
