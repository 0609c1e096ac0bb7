#include "engines/alipan/alipan.hpp"

#include <array>

namespace pellix::alipan {

namespace {

constexpr std::array<storage::Field<Extra>, 5> kFields{{
    {{.key = "space_type", .etype = "select", .options = "resource,backup", .required = true, .tip = true},
     &Extra::SpaceType},
    {{.key = "root_id", .dvalue = "root", .required = true, .tip = true}, &Extra::RootId},
    {{.key = "refresh_token", .etype = "textarea", .required = true, .tip = true}, &Extra::RefreshToken},
    {{.key = "client_id", .tip = true}, &Extra::ClientId},
    {{.key = "client_secret", .tip = true}, &Extra::ClientSecret},
}};

constexpr const char* kUnavailable = "the alipan engine is not available in this version";

}  // namespace

std::span<const storage::Field<Extra>> Extra::Fields() { return kFields; }

Alipan::Alipan() : Base(storage::Config{.Name = "alipan", .Direct = false, .NoCache = false}) {}

Result<void> Alipan::Mount() { return Fail(kUnavailable); }
Result<std::vector<msg::FileInfo>> Alipan::List(const msg::Finfo&) { return Fail(kUnavailable); }
Result<msg::LinkInfo> Alipan::Link(const msg::Finfo&) { return Fail(kUnavailable); }

std::shared_ptr<storage::Storage> New() { return std::make_shared<Alipan>(); }

}  // namespace pellix::alipan
