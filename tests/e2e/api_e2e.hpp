/*
 * Gives a suite of JSON API tests a running server, an administrator's token and short forms of
 * the common requests. Suite setup starts the server and signs the administrator in. Each request
 * helper ends in call, which checks the HTTP side and the envelope's shape, and ok or refused then
 * judges the code inside. The account and mount helpers post with the shared admin_ token, so they
 * need the setup to have succeeded. The server keeps its state from one test of a suite to the
 * next, so account names and mount paths must not collide.
 */
#pragma once
// One server per test suite for the JSON API, and the calls its tests make:
// every answer is an envelope with HTTP 200, whatever its code.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/e2e.hpp"

namespace pellix::e2e {

using nlohmann::json;

inline constexpr const char* kAdminPassword = "246813";
inline constexpr const char* kDocsUrl = "https://docs.example/pellix/";

class ApiE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SetUpTestSuiteWith({}); }
    // The suite's server with further config.ini keys.
    static void SetUpTestSuiteWith(std::vector<support::ConfigKey> more) {
        std::vector<support::ConfigKey> set = {{"secure", "admin_password", kAdminPassword},
                                               {"server", "docs_url", kDocsUrl}};
        set.insert(set.end(), more.begin(), more.end());
        server_ = std::make_unique<support::Pellix>(support::PellixOptions{.set = std::move(set)});
        // A failed assertion returns from the setup here, before the sign-in would call a server
        // that isn't up.
        ASSERT_TRUE(server_->Ready()) << server_->Stderr();
        admin_ = signIn("admin", kAdminPassword);
    }
    static void TearDownTestSuite() { server_.reset(); }

    // The envelope of one call; a JSON body unless contentType says otherwise.
    static json call(const std::string& method, const std::string& path, const std::string& token = "",
                     const std::string& body = "", const std::string& contentType = "application/json") {
        support::HeaderList headers;
        if (!contentType.empty()) headers.emplace_back("Content-Type", contentType);
        // The token is sent bare, without a scheme word. An empty one leaves the header out, which
        // makes the call anonymous.
        if (!token.empty()) headers.emplace_back("Authorization", token);
        support::HttpResponse r =
            server_->Client().Do({.method = method, .path = path, .headers = headers, .body = body});
        EXPECT_EQ(r.status, 200) << method << " " << path << ": " << r.body;
        EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8") << method << " " << path;
        // With exceptions off, a body that isn't JSON parses to a discarded value, and the check
        // below reports it with the raw text.
        json j = json::parse(r.body, nullptr, false);
        EXPECT_TRUE(j.is_object() && j.contains("code") && j.contains("msg") && j.contains("data")) << r.body;
        return j;
    }
    static json get(const std::string& path, const std::string& token) { return call("GET", path, token); }
    static json post(const std::string& path, const json& body, const std::string& token) {
        return call("POST", path, token, body.dump());
    }
    // Succeeds or fails the test; gives the data.
    static json ok(const json& envelope) {
        // The data is returned by value, so a caller may loop straight over ok(get(...)) although
        // the envelope is a temporary.
        EXPECT_EQ(envelope["code"], 0) << envelope.dump();
        EXPECT_EQ(envelope["msg"], "success") << envelope.dump();
        return envelope["data"];
    }
    // A refusal has its code, its text (when given) and no data.
    static void refused(const json& envelope, int code, const std::string& msg = "") {
        EXPECT_EQ(envelope["code"], code) << envelope.dump();
        if (!msg.empty()) {
            EXPECT_EQ(envelope["msg"], msg) << envelope.dump();
        }
        EXPECT_TRUE(envelope["data"].is_null()) << envelope.dump();
    }

    static std::string signIn(const std::string& user, const std::string& password) {
        json data = ok(post("/admin/login", {{"username", user}, {"password", password}}, ""));
        return data.value("token", "");
    }
    // Adds an enabled account and signs it in.
    static std::string addAccount(const std::string& user, const std::string& password) {
        ok(post("/admin/user/add", {{"username", user}, {"password", password}, {"enable", true}}, admin_));
        return signIn(user, password);
    }
    static std::uint64_t userId(const std::string& name) {
        json page = ok(post("/admin/user/list", {{"query", name}, {"pagenum", 1}, {"pagesize", 50}}, admin_));
        for (const json& u : page["users"]) {
            // The name is compared in full, so other accounts in the answer do no harm.
            if (u["username"] == name) return u["id"].get<std::uint64_t>();
        }
        ADD_FAILURE() << "no account " << name;
        return 0;
    }
    // Mounts a local directory; gives the stored record's id.
    static std::uint64_t mountLocal(const std::string& mountPath, const std::string& dir) {
        // The engine's settings travel as JSON text inside the JSON body: dumped once here, then
        // escaped again when post dumps the whole.
        ok(post("/admin/storage/mount",
                {{"mount_path", mountPath}, {"engine", "native"}, {"extra", json{{"root_path", dir}}.dump()}},
                admin_));
        for (const json& s : ok(get("/admin/storage/list", admin_))) {
            if (s["mount_path"] == mountPath) return s["id"].get<std::uint64_t>();
        }
        ADD_FAILURE() << "no storage at " << mountPath;
        return 0;
    }

    // One server and token for all suites derived from this class; each suite's setup replaces
    // both.
    static inline std::unique_ptr<support::Pellix> server_;
    static inline std::string admin_;
};

}  // namespace pellix::e2e
