#pragma once
// Walking the virtual tree depth-first from one entry, one folder listing
// per level held at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "logic/tree.hpp"
#include "msg/fileinfo.hpp"
#include "util/result.hpp"

namespace pellix::webdav {

// Visits an entry under its handler path, cleaned as slashClean does; an
// error ends the walk.
using WalkVisit = std::function<Result<void>(const std::string& name, const msg::Finfo& entry)>;

// The walk one entry at a time, so that a caller can stop between entries
// and go on later (a streamed answer does). Holds the path of the current
// entry and one listing per level below the start, reduced to what a visit
// reads: a streamed answer keeps its walk until the client has read it, so
// many may wait at once. Not safe to share.
class TreeWalk {
public:
    // depth: 0, 1 or kInfiniteDepth. Children for which skip holds (by
    // their path) are neither visited nor walked into; null skips none.
    TreeWalk(int depth, std::string name, msg::FileInfo entry,
             std::function<bool(std::string_view path)> skip = nullptr);

    // Visits the next entry: true while entries remain, false once the walk
    // is over. A failed listing visits nothing and gives its error.
    Result<bool> Step(const WalkVisit& visit);

private:
    // A folder's children as a visit sees them: name, size, modification
    // time and kind (no id, path or link), the names in one buffer.
    struct Child {
        std::int64_t size;
        util::Time modified;
        std::uint32_t nameStart;
        std::uint32_t nameLength;
        bool isFolder;
    };
    struct Level {
        std::string names = {};
        std::vector<Child> children = {};
        std::size_t next = 0;
        std::string path;
        int childDepth = 0;
    };
    // The children of a folder just visited, when the depth reaches them.
    Result<void> descend(const std::string& path, const msg::Finfo& entry, int depth);

    // Whether the folder at path has not been walked into yet. An infinite
    // walk enters each folder of a storage once, however many links lead
    // to it, so a link loop ends.
    bool firstVisit(const std::string& path);

    int depth_;
    std::function<bool(std::string_view path)> skip_;
    std::unordered_set<std::string> entered_;  // infinite walks only: storage and followed path
    std::string name_;
    msg::FileInfo entry_;
    std::string childPath_;  // the path of the child visited last; kept for its capacity
    msg::FileInfo child_;    // the child visited last, rebuilt from its level
    bool started_ = false;
    std::vector<Level> levels_;
};

// Visits the entry, then (for a folder and a depth other than 0) each child
// in the order its listing gives them: depth 1 visits the children only,
// infinite depth (kInfiniteDepth) the whole subtree. A failed listing ends
// the walk with its error.
Result<void> walkFSOverride(int depth, const std::string& name, msg::FileInfo entry, const WalkVisit& visit);

}  // namespace pellix::webdav
