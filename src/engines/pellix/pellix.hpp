#pragma once
// The "pellix" engine: a folder of another server of this system (the peer),
// reached through the peer's sign-in and file endpoints. Its namespace is
// pellix::pellix; code inside namespace pellix reaches it as ::pellix::pellix.
// Safe to share between threads: the record and settings are snapshots, the
// peer's login token is replaced whole, and sign-ins go one at a time.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/remote.hpp"
#include "storage/storage.hpp"
#include "util/json.hpp"

namespace pellix::pellix {

struct Extra {
    std::string Url;
    std::string RootPath;
    std::string FolderPwd;
    std::string Username;
    std::string Password;

    static std::span<const storage::Field<Extra>> Fields();
};

class Pellix final : public storage::Base<Extra>, public storage::Getter {
public:
    Pellix();

    Result<void> Mount() override;
    Result<std::vector<msg::FileInfo>> List(const msg::Finfo& dir) override;
    Result<msg::LinkInfo> Link(const msg::Finfo& file) override;
    // The peer's entry as the peer sends it: its path is the peer's own.
    Result<msg::FileInfo> Get(const std::string& path) override;
    storage::Getter* AsGetter() override { return this; }

    // The peer's path of a virtual path below the mount path.
    std::string getApath(std::string_view path) const;

private:
    // The peer's answer envelope. code 0 is success; otherwise msg says why.
    struct Envelope {
        std::int64_t code = 0;
        std::string msg;
        util::Json data;
    };
    // Posts body to a file endpoint with the login token; a 401 leads to one
    // sign-in and one repetition when retry is on.
    Result<Envelope> remote(std::string_view endpoint, const util::Json& body, bool retry);
    Result<void> auth();
    // The data of a successful file-endpoint answer for the path.
    Result<util::Json> fileCall(std::string_view endpoint, std::string_view path);

    storage::TokenRenewal renewal_;
};

std::shared_ptr<storage::Storage> New();

}  // namespace pellix::pellix
