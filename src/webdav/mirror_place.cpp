#include "webdav/mirror_place.hpp"

#include <cstdlib>
#include <memory>

#include "engines/native/native.hpp"
#include "logic/storages.hpp"
#include "webdav/handler_path.hpp"

namespace pellix::webdav {

namespace {

// A directory's path with every link resolved; empty when it cannot be.
std::string realDir(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

}  // namespace

std::optional<std::string> WhyWriteIsHidden(std::string_view mirrorDir, std::string_view path, bool replaces) {
    const std::string clean = slashClean(path);
    // The storage with the longest mount path that holds the path.
    std::string mountPath = clean;
    std::shared_ptr<storage::Storage> owner;
    for (;;) {
        owner = logic::mountedAt(mountPath);
        if (owner || mountPath == "/") break;
        const std::size_t slash = mountPath.rfind('/');
        mountPath.resize(slash == 0 ? 1 : slash);
    }
    const std::string why = "WebDAV writes only where the mirror directory is mounted at its own path: ";
    if (!owner) return why + clean + " belongs to no storage\n";
    auto* local = dynamic_cast<native::Native*>(owner.get());
    if (!local) return why + clean + " belongs to the storage at " + mountPath + ", which is not a local folder\n";
    const std::string mirror = realDir(std::string(mirrorDir));
    // Without the mirror directory nothing can be written at all; the write
    // itself fails and says so.
    if (mirror.empty()) return std::nullopt;
    const std::string root = realDir(local->GetRootPath());
    if (root != (mountPath == "/" ? mirror : mirror + mountPath)) {
        return why + clean + " belongs to the storage at " + mountPath + ", which is not that folder of it\n";
    }
    if (replaces && clean == mountPath) {
        return why + clean + " is a mount point, which only the administrator changes\n";
    }
    // The mirror follows links anywhere inside it, the storage only inside
    // its own root: a path that leads out would be written where the
    // storage does not show it.
    if (storage::LinkFollower* links = owner->AsLinkFollower(); links && !links->FollowLinks(clean)) {
        return why + clean + " leads out of the storage at " + mountPath + "\n";
    }
    return std::nullopt;
}

}  // namespace pellix::webdav
