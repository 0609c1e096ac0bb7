#pragma once
// The "alipan" engine: one drive of an Alipan cloud account, reached through
// the Alipan open platform's JSON API over HTTPS.
// Safe to share between threads: the record, settings and mount state are
// snapshots replaced whole, token renewals go one at a time, and the call
// limiter has its own lock.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apilimit/apilimit.hpp"
#include "storage/remote.hpp"
#include "storage/storage.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

namespace pellix::alipan {

struct Extra {
    std::string SpaceType;
    std::string RootId;
    std::string RefreshToken;
    std::string ClientId;
    std::string ClientSecret;

    static std::span<const storage::Field<Extra>> Fields();
};

// Where the engine's calls go.
struct Endpoints {
    std::string Domain;         // API base address, no trailing "/"
    std::string ProxyOauthUrl;  // token relay; empty when there is none
};
// [alipan] api_domain and oauth_url of config.ini, or their defaults.
Endpoints ConfiguredEndpoints();

// One file or folder as the platform describes it.
struct FileItem {
    std::string DriveId = {};
    std::string FileId = {};
    std::string ParentFileId = {};
    std::string Name = {};
    std::int64_t Size = 0;
    std::string Type = {};
    util::Time UpdatedAt = {};
};

class Alipan final : public storage::Base<Extra> {
public:
    explicit Alipan(Endpoints endpoints = ConfiguredEndpoints(),
                    apilimit::Clock clock = &std::chrono::steady_clock::now);

    // Chooses the drive and installs a fresh call limiter.
    Result<void> Mount() override;
    // Every page of the folder's listing.
    Result<std::vector<msg::FileInfo>> List(const msg::Finfo& dir) override;
    // The platform's download address, kept for 900 s.
    Result<msg::LinkInfo> Link(const msg::Finfo& file) override;

    // The platform's entry for a virtual path below the mount path: the
    // mount point is root_id; below the drive's root the platform resolves
    // the path, below another root_id the path is walked down from it.
    Result<FileItem> getByPath(std::string_view path);

private:
    struct MountState {
        std::string driveId;
        std::shared_ptr<apilimit::ApiRateLimiter> limiter;
    };

    // Posts body to the API path with the bearer token; the answer of a
    // success. An expired or missing token leads to one renewal and one
    // repetition when retry is on.
    Result<util::Json> remote(std::string_view path, const util::Json& body, bool retry);
    Result<FileItem> findInParent(const std::string& path);
    Result<void> auth();
    bool allow(const MountState& state, const std::string& name) const;
    Result<std::vector<FileItem>> listAll(const MountState& state, const std::string& parentId);

    const Endpoints endpoints_;
    const apilimit::Clock clock_;
    storage::Snapshot<MountState> mounted_;
    storage::TokenRenewal renewal_;
};

std::shared_ptr<storage::Storage> New();

}  // namespace pellix::alipan
