#pragma once
// Whether a path lies lexically inside a root, both already cleaned: the
// property every mapping of a client's path onto a local directory keeps.

#include <string_view>

namespace pellix::fuzz {

inline bool LexicallyInside(std::string_view path, std::string_view root) {
    if (root == "/") return path.starts_with('/');
    if (root == ".") return !path.starts_with('/') && path != ".." && !path.starts_with("../");
    return path == root || (path.starts_with(root) && path[root.size()] == '/');
}

}  // namespace pellix::fuzz
