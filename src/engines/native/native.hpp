#pragma once
// The "native" engine: a directory of the server's own disk.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/storage.hpp"

namespace pellix::native {

struct Extra {
    std::string RootPath;

    const std::string& GetRootPath() const { return RootPath; }
    static std::span<const storage::Field<Extra>> Fields();
};

class Native final : public storage::Base<Extra>, public storage::Getter {
public:
    Native();

    std::string GetRootPath() const;

    Result<void> Mount() override;
    Result<std::vector<msg::FileInfo>> List(const msg::Finfo& dir) override;
    Result<msg::LinkInfo> Link(const msg::Finfo& file) override;
    Result<msg::FileInfo> Get(const std::string& path) override;
    storage::Getter* AsGetter() override { return this; }

    // The local path of a virtual path. Whatever the path holds, the result
    // lies lexically inside the root; it fails only when no root is set.
    Result<std::string> getApath(std::string_view path) const;
};

std::shared_ptr<storage::Storage> New();

}  // namespace pellix::native
