/*
 * Asks the storage's link follower where a path ends up and joins that place to the mount path,
 * giving nothing when the result equals the path asked for.
 */
#include "logic/link_target.hpp"

namespace pellix::logic {

std::optional<std::string> LinkTarget(const std::string& path, storage::Storage& s) {
    storage::LinkFollower* follower = s.AsLinkFollower();
    if (follower == nullptr) return std::nullopt;
    Result<std::string> below = follower->FollowLinks(path);
    if (!below) return std::nullopt;
    const std::string& mount = s.GetData()->MountPath;
    std::string target;
    if (mount == "/" || mount.empty()) {
        target = *below;
    } else {
        target = mount;
        // A link to the storage's root gives "/a" for mount "/a", not "/a/".
        if (*below != "/") target += *below;
    }
    if (target == path) return std::nullopt;
    return target;
}

}  // namespace pellix::logic
