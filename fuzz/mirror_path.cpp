// The mirror directory's mapping of WebDAV handler paths onto its root:
// every name either maps to nothing or to a path inside the root.

#include <cstddef>
#include <cstdint>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.hpp"
#include "path_inside.hpp"
#include "util/path.hpp"
#include "webdav/file_system.hpp"

using namespace pellix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string root = in.ConsumeRandomLengthString(64);
    const std::string name = in.ConsumeRemainingBytesAsString();
    // The root comes from the configuration, not from a client.
    if (root.find('\0') != std::string::npos) return 0;

    webdav::Dir dir(root);
    auto local = dir.resolve(name);
    if (!local) return 0;
    const std::string cleanRoot = util::CleanPath(root.empty() ? "." : root);
    fuzz::Require(fuzz::LexicallyInside(util::CleanPath(*local), cleanRoot), "local path inside the root", *local,
                  cleanRoot);
    fuzz::Require(local->find('\0') == std::string::npos, "no NUL reaches the system", name);
    return 0;
}
