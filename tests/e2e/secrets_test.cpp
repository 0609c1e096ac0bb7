// A config.ini with empty secrets must not leave tokens forgeable.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "conf/conf.hpp"
#include "jwt/jwt.hpp"
#include "support/e2e.hpp"
#include "util/base64.hpp"

namespace pellix {
namespace {

using nlohmann::json;

TEST(SecretsE2E, EmptyJwtSecretIsReplacedForTheRun) {
    support::Pellix server({.set = {{"secure", "jwt_secret", ""}, {"secure", "admin_password", "135790"}}});
    ASSERT_TRUE(server.Ready()) << server.Stderr();
    EXPECT_NE(server.Stdout().find("config.ini has no jwt_secret"), std::string::npos) << server.Stdout();

    auto client = server.Client();
    json login = json::parse(client.Post("/admin/login", R"({"username":"admin","password":"135790"})").body);
    ASSERT_EQ(login["code"], 0) << login.dump();
    const std::string token = login["data"]["token"];

    // The same header and claims signed with the empty key the file names.
    const auto firstDot = token.find('.');
    const auto secondDot = token.find('.', firstDot + 1);
    auto header = util::DecodeBase64(token.substr(0, firstDot), util::Base64::Url);
    auto payload = util::DecodeBase64(token.substr(firstDot + 1, secondDot - firstDot - 1), util::Base64::Url);
    ASSERT_TRUE(header && payload);
    conf::AppConf.Secure.JwtSecret.clear();
    auto forged = jwt::SignCompact(*header, *payload, "HS256");
    ASSERT_TRUE(forged);
    ASSERT_NE(*forged, token);

    auto menu = [&](const std::string& t) {
        return json::parse(client.Get("/admin/menu", {{"Authorization", t}}).body);
    };
    EXPECT_EQ(menu(token)["code"], 0);
    EXPECT_EQ(menu(*forged)["code"], 401);
    // The file keeps what the operator wrote.
    EXPECT_NE(server.ReadFile("config.ini").find("jwt_secret"), std::string::npos);
}

}  // namespace
}  // namespace pellix
