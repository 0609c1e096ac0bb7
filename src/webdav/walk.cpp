/*
 * Walks a storage tree in pre-order with an explicit stack instead of recursion, so the walk can
 * pause between entries. Step visits one entry and then lets descend push that entry's filtered
 * listing onto levels_; the next Step goes on from the topmost level, so a folder's subtree comes
 * before its siblings. walkFSOverride is the same walk run to its end in one call.
 */
#include "webdav/walk.hpp"

#include "webdav/file_system.hpp"
#include "webdav/handler.hpp"

namespace pellix::webdav {

namespace {

// A name that is no single path element would walk somewhere else.
bool walkable(const std::string& n) { return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos; }

}  // namespace

TreeWalk::TreeWalk(int depth, std::string name, msg::FileInfo entry, std::function<bool(std::string_view path)> skip)
    : depth_(depth), skip_(std::move(skip)), name_(slashClean(name)), entry_(std::move(entry)) {}

// Records the folder as well as testing for it, so a second call for the same folder in an
// infinite walk gives false.
bool TreeWalk::firstVisit(const std::string& path) {
    if (depth_ != kInfiniteDepth) return true;
    std::shared_ptr<storage::Storage> s = logic::ResolveStorage(path);
    storage::LinkFollower* links = s ? s->AsLinkFollower() : nullptr;
    // Other storages have no links: each of their folders has one path.
    if (!links) return entered_.insert(path).second;
    auto followed = links->FollowLinks(path);
    if (!followed) return false;  // it cannot be told where it leads: not entered
    // The storage's address is part of the key, so equal followed paths in two storages stay two
    // folders.
    return entered_.insert(std::to_string(reinterpret_cast<std::uintptr_t>(s.get())) + ":" + *followed).second;
}

// Called after the entry was visited. Success does not mean a level was pushed: a file, an
// exhausted depth or a folder entered before leaves levels_ as it was.
Result<void> TreeWalk::descend(const std::string& path, const msg::Finfo& entry, int depth) {
    if (!entry.IsDir() || depth == 0) return {};
    if (!firstVisit(path)) return {};
    auto listing = logic::ListFile(path);
    if (!listing) return Fail(listing.error());
    // Depth 1 turns into 0 for the children, which stops there; kInfiniteDepth is handed down
    // unchanged and does not count down.
    Level level{.next = 0, .path = path, .childDepth = depth == 1 ? 0 : depth};
    std::size_t nameBytes = 0;
    for (const msg::FileInfo& f : **listing) nameBytes += f.Name.size();
    level.names.reserve(nameBytes);
    level.children.reserve((*listing)->size());
    std::string childPath;
    for (const msg::FileInfo& f : **listing) {
        if (!walkable(f.Name)) continue;
        if (skip_) {
            // The root is replaced by an empty string, or its children would be named "//a"
            // instead of "/a".
            childPath.assign(path == "/" ? "" : path).append("/").append(f.Name);
            if (skip_(childPath)) continue;
        }
        // The offset is taken before the name is appended: "ab" and "cde" become (0, 2) and (2, 3)
        // in "abcde". Offsets stay right when the buffer grows or the level is moved, which
        // pointers would not.
        level.children.push_back(Child{.size = f.Size,
                                       .modified = f.Modified,
                                       .nameStart = static_cast<std::uint32_t>(level.names.size()),
                                       .nameLength = static_cast<std::uint32_t>(f.Name.size()),
                                       .isFolder = f.IsFolder});
        level.names += f.Name;
    }
    levels_.push_back(std::move(level));
    return {};
}

Result<bool> TreeWalk::Step(const WalkVisit& visit) {
    if (!started_) {
        // Set before the visit, so a start entry whose visit fails is not visited again by a later
        // Step.
        started_ = true;
        if (auto r = visit(name_, entry_); !r) return Fail(r.error());
        if (auto r = descend(name_, entry_, depth_); !r) return Fail(r.error());
        return !levels_.empty();
    }
    while (!levels_.empty()) {
        Level& top = levels_.back();
        // A used-up level is removed when a later Step gets to it, so the last Step may visit
        // nothing and just return false.
        if (top.next == top.children.size()) {
            levels_.pop_back();
            continue;
        }
        // The index advances before the visit, so an entry that fails is not repeated.
        const Child& c = top.children[top.next++];
        child_.Name.assign(top.names, c.nameStart, c.nameLength);
        child_.Size = c.size;
        child_.Modified = c.modified;
        child_.IsFolder = c.isFolder;
        // A clean path joined with a single element stays clean. The path
        // and the child outlive a push onto levels_, which may move top;
        // their buffers are reused from child to child.
        childPath_.assign(top.path == "/" ? "" : top.path).append("/").append(child_.Name);
        const int depth = top.childDepth;
        if (auto r = visit(childPath_, child_); !r) return Fail(r.error());
        if (auto r = descend(childPath_, child_, depth); !r) return Fail(r.error());
        break;
    }
    return !levels_.empty();
}

Result<void> walkFSOverride(int depth, const std::string& name, msg::FileInfo entry, const WalkVisit& visit) {
    TreeWalk walk(depth, name, std::move(entry));
    for (;;) {
        auto more = walk.Step(visit);
        if (!more) return Fail(more.error());
        if (!*more) return {};
    }
}

}  // namespace pellix::webdav
