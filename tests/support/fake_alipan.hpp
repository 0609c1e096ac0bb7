#pragma once
// A stand-in for the Alipan open platform and its token relay, over HTTPS
// with a private CA: the drive query, path look-ups, paged folder listings,
// download addresses (served by the fake itself under /dl/), the platform's
// token endpoint and a relay at /alipan/access_token. It can expire the
// token it issued, fail a call with a code, answer garbage or fall silent,
// and counts calls per path.
// Safe to use from the test thread while the engine calls it.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_server.hpp"

namespace pellix::support {

class FakeAlipan {
public:
    static constexpr const char* kRefreshToken = "refresh-token-secret-1";
    // Drive ids of the drive query.
    static constexpr const char* kDefaultDrive = "drive-default";
    static constexpr const char* kResourceDrive = "drive-resource";
    static constexpr const char* kBackupDrive = "drive-backup";
    // The platform's paths that tests count calls of or make misbehave.
    static constexpr const char* kListPath = "/adrive/v1.0/openFile/list";
    static constexpr const char* kByPathPath = "/adrive/v1.0/openFile/get_by_path";
    static constexpr const char* kLinkPath = "/adrive/v1.0/openFile/getDownloadUrl";
    static constexpr const char* kRelayPath = "/alipan/access_token";

    FakeAlipan();

    std::string BaseUrl() const { return server_.BaseUrl(); }
    std::string RelayUrl() const { return server_.BaseUrl() + kRelayPath; }
    std::string CaFile() const { return server_.CaFile(); }

    // Adds a file or folder of a drive at a path like "/docs/a.txt" (its
    // parent folders must exist; "/" is the folder with id "root"). Gives
    // its file id.
    std::string AddFolder(const std::string& drive, const std::string& path);
    std::string AddFile(const std::string& drive, const std::string& path, const std::string& content);

    // Listings answer at most this many items per page.
    void SetPageSize(int n);
    // Every access token issued so far is refused as expired from now on.
    void ExpireToken();
    // The next `times` calls to path answer status with this code.
    void FailNext(const std::string& path, int status, const std::string& code, int times = 1);
    // Renewals answer status and this body instead of a token.
    void FailRenewal(int status, const std::string& body);
    // Every call to path (either token address included) gets this answer,
    // which may be garbage or silence, until Behave().
    void Misbehave(const std::string& path, FakeResponse answer);
    void Behave();

    // Calls to a path so far (the token endpoint is "/oauth/access_token").
    int Calls(const std::string& path) const;
    // Token renewals so far, at either address.
    int Renewals() const;
    nlohmann::json LastBody(const std::string& path) const;
    std::string LastUserAgent(const std::string& path) const;
    std::string LastAuthorization(const std::string& path) const;
    // The access token issued last ("" before any renewal).
    std::string IssuedToken() const;

private:
    struct Item {
        std::string path;
        std::string fileId;
        std::string parentId;
        std::string name;
        bool folder = false;
        std::string content;
    };
    struct Failure {
        int status;
        std::string code;
        int times;
    };
    FakeResponse handle(const FakeRequest& r);
    FakeResponse api(const std::string& path, const nlohmann::json& body);
    FakeResponse renew(const std::string& path, const nlohmann::json& body);
    std::string add(const std::string& drive, const std::string& path, bool folder, const std::string& content);
    nlohmann::json itemJson(const std::string& drive, const Item& item) const;
    const Item* byPath(const std::string& drive, const std::string& path) const;

    mutable std::mutex mu_;
    std::map<std::string, std::map<std::string, Item>> drives_;  // drive -> file id -> item
    std::map<std::string, int> calls_;
    std::map<std::string, nlohmann::json> lastBody_;
    std::map<std::string, std::string> lastAgent_;
    std::map<std::string, std::string> lastAuth_;
    std::map<std::string, Failure> failNext_;
    std::map<std::string, FakeResponse> misbehave_;
    std::vector<std::string> issued_;
    std::set<std::string> valid_;
    int renewals_ = 0;
    int pageSize_ = 100;
    int nextId_ = 1;
    int renewalStatus_ = 0;
    std::string renewalBody_;
    FakeServer server_;  // last: it stops before the state it reads goes away
};

}  // namespace pellix::support
