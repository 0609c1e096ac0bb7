#pragma once
// What native.cpp and follow_links.cpp share: the storage's root directory
// held open, and a path of the storage located beneath it.

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "engines/native/native.hpp"
#include "util/unique_fd.hpp"

namespace pellix::native {

// The root directory held open, with what identified it when it was opened.
// Shared by the requests of one engine; of its changing members, confirmed_
// is atomic and placeMu_ guards place_.
class RootDir {
public:
    RootDir(std::string path, util::UniqueFd fd, const struct stat& st)
        : path_(std::move(path)), fd_(std::move(fd)), dev_(st.st_dev), ino_(st.st_ino) {}

    // Whether root is still the path it was opened by, naming the same directory.
    bool Names(const std::string& root, const struct stat& now) const {
        return root == path_ && now.st_dev == dev_ && now.st_ino == ino_;
    }
    int Fd() const { return fd_.get(); }
    const std::string& Path() const { return path_; }

    // When the root path was last seen naming this directory.
    std::int64_t Confirmed() const { return confirmed_.load(std::memory_order_relaxed); }
    void Confirm(std::int64_t at) const { confirmed_.store(at, std::memory_order_relaxed); }

    // Where the kernel placed the directory when last asked (the path of its
    // descriptor, every link resolved), as follow_links.cpp remembers it;
    // empty until then.
    std::string Place() const {
        std::lock_guard lock(placeMu_);
        return place_;
    }
    void SetPlace(std::string place) const {
        std::lock_guard lock(placeMu_);
        place_ = std::move(place);
    }

private:
    mutable std::atomic<std::int64_t> confirmed_{0};
    mutable std::mutex placeMu_;
    mutable std::string place_;  // guarded by placeMu_
    const std::string path_;
    const util::UniqueFd fd_;
    const dev_t dev_;
    const ino_t ino_;
};

// A path of the storage: the local path and, for the walk beneath the root,
// the root and the part below it.
struct Native::Located {
    std::string apath;
    std::string root;  // with "/" separators
    std::string rest;  // relative to root; "." for the root itself
};

}  // namespace pellix::native
