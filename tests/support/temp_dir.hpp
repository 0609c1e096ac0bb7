#pragma once
// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes away.

#include <filesystem>
#include <string>
#include <string_view>

namespace pellix::support {

class TempDir {
public:
    explicit TempDir(std::string_view prefix = "pellix-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string operator/(std::string_view name) const { return (path_ / name).string(); }

    // Writes a file below the directory (creating parent directories).
    void Write(std::string_view relative, std::string_view content) const;
    // The contents of a file below the directory; empty when missing.
    std::string Read(std::string_view relative) const;

private:
    std::filesystem::path path_;
};

}  // namespace pellix::support
