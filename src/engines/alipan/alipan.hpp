#pragma once
// The "alipan" engine: one drive of an Alipan cloud account.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "storage/storage.hpp"

namespace pellix::alipan {

struct Extra {
    std::string SpaceType;
    std::string RootId;
    std::string RefreshToken;
    std::string ClientId;
    std::string ClientSecret;

    static std::span<const storage::Field<Extra>> Fields();
};

// Until the open-platform client lands, the engine registers with its exact
// settings form and refuses every operation with a clear error.
class Alipan final : public storage::Base<Extra> {
public:
    Alipan();

    Result<void> Mount() override;
    Result<std::vector<msg::FileInfo>> List(const msg::Finfo& dir) override;
    Result<msg::LinkInfo> Link(const msg::Finfo& file) override;
};

std::shared_ptr<storage::Storage> New();

}  // namespace pellix::alipan
