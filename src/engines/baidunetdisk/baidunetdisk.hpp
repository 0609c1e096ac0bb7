#pragma once
// The "baidunetdisk" engine: registers and mounts, but holds nothing: every folder is empty.

#include <memory>

#include "storage/storage.hpp"

namespace pellix::baidunetdisk {

class Baidunetdisk final : public storage::Base<storage::NoExtra> {
public:
    Baidunetdisk();

    Result<void> Mount() override { return {}; }
    Result<std::vector<msg::FileInfo>> List(const msg::Finfo&) override { return std::vector<msg::FileInfo>{}; }
    Result<msg::LinkInfo> Link(const msg::Finfo&) override { return msg::LinkInfo{}; }
};

std::shared_ptr<storage::Storage> New();

}  // namespace pellix::baidunetdisk
