#pragma once
// docs/api.md as its tests read it: one entry per method and path named in
// a code span of an entry heading ("### `GET, HEAD /fd/*path`"), with the
// level of the entry's "Access: ..." line when it has one.

#include <istream>
#include <string>
#include <vector>

namespace pellix::support {

struct ApiEntry {
    std::string method;
    std::string path;
    std::string access;  // "public", "visitor", "signed-in", "administrator"; empty when not stated
};

std::vector<ApiEntry> ReadApiReference(std::istream& doc);

// docs/api.md of the source tree the tests were built from.
std::string ApiReferencePath();

}  // namespace pellix::support
