#include "webdav/walk.hpp"

#include "logic/tree.hpp"
#include "webdav/file_system.hpp"
#include "webdav/handler.hpp"

namespace pellix::webdav {

Result<void> walkFSOverride(int depth, const std::string& name, const msg::Finfo& entry, const WalkVisit& visit) {
    if (auto r = visit(name, entry); !r) return r;
    if (!entry.IsDir() || depth == 0) return {};
    auto listing = logic::ListFile(name);
    if (!listing) return Fail(listing.error());
    const int childDepth = depth == 1 ? 0 : depth;
    for (const msg::FileInfo& child : **listing) {
        const std::string& n = child.GetName();
        // A name that is no single path element would walk somewhere else.
        if (n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos) continue;
        if (auto r = walkFSOverride(childDepth, slashClean(name + "/" + n), child, visit); !r) return r;
    }
    return {};
}

}  // namespace pellix::webdav
