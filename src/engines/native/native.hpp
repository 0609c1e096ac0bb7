#pragma once
// The "native" engine: a directory of the server's own disk.

#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct stat;

#include "storage/storage.hpp"
#include "util/beneath.hpp"

namespace pellix::native {

struct Extra {
    std::string RootPath;

    const std::string& GetRootPath() const { return RootPath; }
    static std::span<const storage::Field<Extra>> Fields();
};

// An open descriptor of a root directory (defined in held_root.hpp).
class RootDir;

class Native final : public storage::Base<Extra>,
                     public storage::Getter,
                     public storage::Opener,
                     public storage::LinkFollower {
public:
    Native();
    ~Native() override;

    std::string GetRootPath() const;

    Result<void> Mount() override;
    Result<std::vector<msg::FileInfo>> List(const msg::Finfo& dir) override;
    Result<msg::LinkInfo> Link(const msg::Finfo& file) override;
    Result<util::UniqueFd> OpenLink(const msg::LinkInfo& link) override;
    Result<msg::FileInfo> Get(const std::string& path) override;
    storage::Getter* AsGetter() override { return this; }
    Result<Opened> Open(const std::string& path) override;
    storage::Opener* AsOpener() override { return this; }
    // Defined in follow_links.cpp.
    Result<std::string> FollowLinks(const std::string& path) override;
    storage::LinkFollower* AsLinkFollower() override { return this; }

    // The local path of a virtual path. Whatever the path holds, the result
    // lies lexically inside the root; it fails only when no root is set.
    Result<std::string> getApath(std::string_view path) const;

private:
    struct Located;
    Result<Located> locate(std::string_view path) const;
    // The root's descriptor, or null with err set to why it cannot be opened.
    std::shared_ptr<const RootDir> rootDir(const std::string& root, int& err) const;
    void forgetRootDir() const;
    // The located path opened beneath the root's descriptor (util::OpenBeneath):
    // never by its whole path, which a link swapped in after a check could
    // take out of the root.
    util::Beneath openBeneath(const Located& at, int flags) const;
    // The located file opened for reading, with the error text clients get.
    Result<util::UniqueFd> openForReading(const Located& at) const;
    // Examines what the link name in the directory dir leads to, when that
    // lies inside the root.
    bool statLinkTarget(const Located& dir, std::string_view name, struct stat& st) const;

    // The root's descriptor, reopened when the root path names another
    // directory than before; requests share it.
    mutable std::mutex rootMu_;
    mutable std::shared_ptr<const RootDir> rootDir_;
};

std::shared_ptr<storage::Storage> New();

}  // namespace pellix::native
