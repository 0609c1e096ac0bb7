// The virtual-path cleaner: whatever a client sends, the standard form is
// rooted, free of "." and ".." elements and of repeated or trailing
// slashes, and cleaning it again changes nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "util/path.hpp"

using namespace pellix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string p = util::StandardPath(input);
    fuzz::Require(p.starts_with('/'), "standard path is rooted", input, p);
    fuzz::Require(p == "/" || !p.ends_with('/'), "no trailing slash", input, p);
    fuzz::Require(p.find("//") == std::string::npos, "no empty element", input, p);
    fuzz::Require(p.find('\\') == std::string::npos, "no backslash", input, p);
    const std::string slashed = p + "/";
    fuzz::Require(slashed.find("/./") == std::string::npos && slashed.find("/../") == std::string::npos,
                  "no dot elements", input, p);
    fuzz::Require(util::StandardPath(p) == p, "standard path is idempotent", input, p);

    const auto [dir, base] = util::SplitPath(p);
    fuzz::Require(dir == util::GetParentDir(p), "split and parent agree", p, dir);
    if (p != "/") fuzz::Require(util::StandardPath(dir + "/" + base) == p, "parent and base rebuild the path", p, dir);
    return 0;
}
