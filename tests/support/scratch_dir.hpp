#pragma once
// A temporary directory that tests fill with files, folders and links; it is
// removed with everything in it when the object goes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace pellix::testing {

class ScratchDir {
public:
    ScratchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pellix-scratch-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = tmpl;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

    // Creates rel (and its missing parent folders) holding content.
    void Write(std::string_view rel, std::string_view content = "") const {
        const std::filesystem::path p = *this / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
    void Mkdir(std::string_view rel) const { std::filesystem::create_directories(*this / rel); }
    // A symbolic link at rel pointing to target (kept as given).
    void Symlink(const std::string& target, std::string_view rel) const {
        std::filesystem::create_symlink(target, *this / rel);
    }

private:
    std::string path_;
};

}  // namespace pellix::testing
