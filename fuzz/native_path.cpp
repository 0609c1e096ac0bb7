// The local-disk engine's mapping of virtual paths onto its root directory:
// whatever the mount path, the root and the client's path, the local path
// lies inside the root.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "engines/native/native.hpp"
#include "fuzz_check.hpp"
#include "path_inside.hpp"
#include "util/json.hpp"
#include "util/path.hpp"

using namespace pellix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string root = in.ConsumeRandomLengthString(64);
    const std::string mount = in.ConsumeRandomLengthString(64);
    const std::string path = in.ConsumeRemainingBytesAsString();

    native::Native n;
    model::Storage record;
    record.MountPath = mount;
    n.SetData(record);
    if (!n.GetExtra().FillJson(util::DumpJson(util::Json{{"root_path", root}}))) return 0;

    auto apath = n.getApath(path);
    if (!apath) {
        fuzz::Require(!apath.error().text.empty(), "a refusal says why", path);
        return 0;
    }
    // The root as the engine keeps it (text that is not UTF-8 is mended on
    // the way in), with its separators made slashes.
    std::string kept = n.GetRootPath();
    std::replace(kept.begin(), kept.end(), '\\', '/');
    const std::string cleanRoot = util::CleanPath(kept);
    fuzz::Require(fuzz::LexicallyInside(util::CleanPath(*apath), cleanRoot), "local path inside the root", *apath,
                  cleanRoot);
    return 0;
}
