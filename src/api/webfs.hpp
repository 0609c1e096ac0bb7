#pragma once
// A read-only tree of files held in memory: the web client's files, built
// into the program. Paths are relative and slash-separated ("dist/js/a.js");
// folders exist only as the prefixes of the files they hold.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace pellix::api {

struct EmbeddedFile {
    std::string_view path;
    std::string_view data;
};

class FileSet {
public:
    FileSet() = default;
    // Files with clean relative paths; sorted here.
    explicit FileSet(std::vector<EmbeddedFile> files);

    // The files under folder dir, with "dir/" taken off their paths; fails
    // when dir holds no file.
    Result<FileSet> Sub(std::string_view dir) const;
    // The bytes of the file at path; nothing for folders and unknown paths.
    std::optional<std::string_view> Open(std::string_view path) const;
    // Whether path is a folder ("" is the root).
    bool IsDir(std::string_view path) const;
    // The names directly inside folder dir, sorted; folders end with "/".
    std::vector<std::string> List(std::string_view dir) const;

    const std::vector<EmbeddedFile>& Files() const { return files_; }

private:
    std::vector<EmbeddedFile> files_;  // sorted by path
};

// The files built into the program, under "dist/".
const FileSet& EmbeddedFiles();

namespace embedded {
// One file as the build step emits it; the list ends with a null path.
struct Blob {
    const char* path;
    const char* data;
    const std::uint64_t* size;
};
extern const Blob kBlobs[];
extern const std::size_t kBlobCount;
}  // namespace embedded

}  // namespace pellix::api
