/*
 * Turns request paths into handler paths by string work alone: one function roots and cleans a
 * name, the other cuts off the prefix and leaves the remainder uncleaned.
 */
#include "webdav/handler_path.hpp"

#include "util/path.hpp"

namespace pellix::webdav {

std::string slashClean(std::string_view name) {
    if (name.starts_with('/')) return util::CleanPath(name);
    std::string rooted;
    rooted.reserve(name.size() + 1);
    rooted += '/';
    rooted += name;
    return util::CleanPath(rooted);
}

std::optional<std::string> stripPrefix(std::string_view prefix, std::string_view urlPath) {
    if (!urlPath.starts_with(prefix)) return std::nullopt;
    // A prefix that ends in "/" already closes its element, so "/dav/" accepts "/dav/a" without
    // this check.
    if (urlPath.size() > prefix.size() && !prefix.ends_with('/') && urlPath[prefix.size()] != '/') {
        return std::nullopt;
    }
    return std::string(urlPath.substr(prefix.size()));
}

}  // namespace pellix::webdav
