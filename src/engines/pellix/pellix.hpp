#pragma once
// The "pellix" engine: a folder of another server of this system. Its
// namespace is pellix::pellix; code inside namespace pellix reaches it as
// ::pellix::pellix.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "storage/storage.hpp"

namespace pellix::pellix {

struct Extra {
    std::string Url;
    std::string RootPath;
    std::string FolderPwd;
    std::string Username;
    std::string Password;

    static std::span<const storage::Field<Extra>> Fields();
};

// Until the peer client lands, the engine registers with its exact settings
// form and refuses every operation with a clear error.
class Pellix final : public storage::Base<Extra>, public storage::Getter {
public:
    Pellix();

    Result<void> Mount() override;
    Result<std::vector<msg::FileInfo>> List(const msg::Finfo& dir) override;
    Result<msg::LinkInfo> Link(const msg::Finfo& file) override;
    Result<msg::FileInfo> Get(const std::string& path) override;
    storage::Getter* AsGetter() override { return this; }
};

std::shared_ptr<storage::Storage> New();

}  // namespace pellix::pellix
