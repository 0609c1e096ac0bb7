/*
 * Scans the reference line by line, turning code spans in level-three headings into entries and
 * letting a later access line fill in the entries of its heading.
 */
#include "support/api_reference.hpp"

#include <regex>

#include "support/build_paths.hpp"

namespace pellix::support {

std::vector<ApiEntry> ReadApiReference(std::istream& doc) {
    static const std::regex kSpan("`([A-Z]+(?:, [A-Z]+)*) (/[^` ]*)`");
    static const std::regex kMethod("[A-Z]+");
    static const std::regex kAccess("Access: ([a-z-]+)\\.");
    std::vector<ApiEntry> entries;
    std::size_t headingStart = 0;  // the entries of the current heading
    std::string line;
    while (std::getline(doc, line)) {
        std::smatch access;
        if (line.starts_with("### ")) {
            // Marks where this heading's entries begin; "GET, HEAD" with one path adds two of
            // them.
            headingStart = entries.size();
            for (std::sregex_iterator s(line.begin(), line.end(), kSpan), end; s != end; ++s) {
                const std::string methods = (*s)[1], path = (*s)[2];
                for (std::sregex_iterator m(methods.begin(), methods.end(), kMethod); m != end; ++m)
                    entries.push_back({m->str(), path, ""});
            }
        } else if (line.starts_with("#")) {
            // Any other heading closes the group, so an access line after it changes no earlier
            // entry.
            headingStart = entries.size();
        } else if (std::regex_match(line, access, kAccess)) {
            for (std::size_t i = headingStart; i < entries.size(); ++i) entries[i].access = access[1];
        }
    }
    return entries;
}

std::string ApiReferencePath() { return std::string(kSourceDir) + "/docs/api.md"; }

}  // namespace pellix::support
