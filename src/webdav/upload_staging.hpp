#pragma once
// The hidden names under which uploads land beside their targets, and the
// sweep that removes those a killed process left behind.
//
// A name carries the mark of the process that made it (its id and its start
// time since boot), so a sweep can tell a leftover from a name some running
// process still writes or is about to rename: names of this process and of
// any process still running are never touched. Safe to call from any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace pellix::webdav {

// A fresh staging path in folder ("folder/.pellix-upload-<mark>-<random>").
std::string NewStagingPath(const std::string& folder);

// Whether a staging name belongs to no running process: its mark names a
// process that has ended, or it has no mark this version can read. False
// for names that are no staging names, and for every name when this
// process cannot read its own mark (nothing can be told apart then).
bool IsLeftoverStagingName(std::string_view name);

struct SweepTotals {
    std::size_t removed = 0;
    std::size_t entries = 0;  // directory entries looked at
    bool complete = true;     // false when the bound stopped the walk
};

// Removes the leftover staging files (regular files only) in root and every
// folder below it, looking at no more than maxEntries directory entries.
// Symbolic links are never followed below root.
SweepTotals SweepLeftoverStaging(const std::string& root, std::size_t maxEntries);

// Runs SweepLeftoverStaging over root on a thread of its own at low
// priority, logging what it removed; returns at once.
void StartLeftoverSweep(std::string root);

}  // namespace pellix::webdav
