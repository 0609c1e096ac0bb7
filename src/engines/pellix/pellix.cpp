#include "engines/pellix/pellix.hpp"

#include <array>

namespace pellix::pellix {

namespace {

constexpr std::array<storage::Field<Extra>, 5> kFields{{
    {{.key = "url", .required = true, .tip = true}, &Extra::Url},
    {{.key = "root_path", .required = true, .tip = true}, &Extra::RootPath},
    {{.key = "folder_pwd", .tip = true}, &Extra::FolderPwd},
    {{.key = "username", .required = true, .tip = true}, &Extra::Username},
    {{.key = "password", .required = true, .tip = true}, &Extra::Password},
}};

constexpr const char* kUnavailable = "the pellix engine is not available in this version";

}  // namespace

std::span<const storage::Field<Extra>> Extra::Fields() { return kFields; }

Pellix::Pellix() : Base(storage::Config{.Name = "pellix", .Direct = false, .NoCache = false}) {}

Result<void> Pellix::Mount() { return Fail(kUnavailable); }
Result<std::vector<msg::FileInfo>> Pellix::List(const msg::Finfo&) { return Fail(kUnavailable); }
Result<msg::LinkInfo> Pellix::Link(const msg::Finfo&) { return Fail(kUnavailable); }
Result<msg::FileInfo> Pellix::Get(const std::string&) { return Fail(kUnavailable); }

std::shared_ptr<storage::Storage> New() { return std::make_shared<Pellix>(); }

}  // namespace pellix::pellix
