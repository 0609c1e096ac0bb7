#pragma once
// What engines that call remote services share: the outgoing client's
// settings from config.ini, and one renewal of an access token at a time.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "http/client.hpp"
#include "util/result.hpp"

namespace pellix::storage {

// Client settings for calls to remote services: the default limits, and the
// authorities of [server] ca_file trusted beside the system's.
http::ClientOptions RemoteOptions();

// The text of every answer that cannot be read: not JSON, not the expected
// shape, or larger than the client accepts.
inline constexpr const char* kRemoteDecodeError = "remote decode error";

// The virtual path of an entry named by a remote service inside the folder
// dir; nothing for a name that is no single element ("", ".", "..", or one
// holding a "/"), which would place the entry outside its folder.
std::optional<std::string> ChildPath(std::string_view dir, std::string_view name);

// Renewals of one engine instance's access token. Calls that find the same
// token refused at the same time share one renewal: the first runs it, the
// others wait for its outcome; a call whose refused token was already
// replaced simply retries. No lock is held while the renewal runs.
// Safe to share between threads; guarded by its own mutex.
class TokenRenewal {
public:
    // refused: the token the failed call carried. current: the engine's token
    // now. renew: signs in again and stores the new token.
    Result<void> Renew(const std::string& refused, const std::function<std::string()>& current,
                       const std::function<Result<void>()>& renew);

private:
    std::mutex mu_;
    std::condition_variable done_;
    bool running_ = false;
    std::uint64_t finished_ = 0;
    Result<void> last_;
};

}  // namespace pellix::storage
