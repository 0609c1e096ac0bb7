#pragma once
// Requests and answers of the administration endpoints.

#include <cstdint>
#include <string>
#include <vector>

#include "model/records.hpp"
#include "msg/decode.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace pellix::msg {

struct LoginReq {
    std::string Username;
    std::string Password;
};

struct LoginResp {
    std::string Username;
    std::string Token;
};

struct ResetPwdReq {
    std::string Password;
};

// Sent as JSON or as form fields query, pagenum, pagesize.
struct ListUserReq {
    std::string Query;
    std::int64_t Pagenum = 0;
    std::int64_t Pagesize = 0;
};

struct ListUserResp {
    std::int64_t Total = 0;
    std::int64_t Pagenum = 0;
    std::vector<model::User> UserList;
};

// The site preferences, answered under "data" of the payload.
struct GetSiteResp {
    std::vector<model::Preference> Data;
};

struct UpdateSiteReq {
    std::string Title;
    std::string Logo;
    std::string Favicon;
    std::string Domain;
    std::string Notice;
    bool GlobalSign = false;
    std::int64_t SignExpiration = 0;
};

struct UpdateDisplayReq {
    std::vector<std::string> Video;
    std::vector<std::string> Picture;
    std::vector<std::string> Text;
    std::vector<std::string> Audio;
};

Result<void> FromJson(const util::Json& j, LoginReq& out);
Result<void> FromJson(const util::Json& j, ResetPwdReq& out);
Result<void> FromJson(const util::Json& j, ListUserReq& out);
Result<void> FromJson(const util::Json& j, UpdateSiteReq& out);
Result<void> FromJson(const util::Json& j, UpdateDisplayReq& out);

// Form fields bind by the JSON keys; the rules are those of FromJson.
Result<void> FromForm(const Form& form, ListUserReq& out);
Result<void> FromForm(const Form& form, model::User& out);

util::Json ToJson(const LoginResp& r);
util::Json ToJson(const ListUserResp& r);
util::Json ToJson(const GetSiteResp& r);

}  // namespace pellix::msg
