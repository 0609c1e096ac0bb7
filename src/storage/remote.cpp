/*
 * Builds outgoing client options, joins virtual paths and lets concurrent callers share one token
 * renewal.
 */
#include "storage/remote.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

#include "conf/conf.hpp"
#include "conf/remote_timeout.hpp"

namespace pellix::storage {

http::ClientOptions RemoteOptions() {
    http::ClientOptions options;
    if (auto ca = conf::OptionalSetting("server", "ca_file")) options.caFile = conf::ResolvePath(*ca);
    if (auto limit = conf::ReadRemoteTimeout()) {
        options.totalTimeout = *limit;
        // Keeps the connect limit within the total: a total of 5 s cuts a connect limit of 10 s to
        // 5 s.
        options.connectTimeout = std::min(options.connectTimeout, options.totalTimeout);
    }
    return options;
}

std::optional<std::string> ChildPath(std::string_view dir, std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string p(dir);
    if (p.empty() || p.back() != '/') p += '/';
    p += name;
    return p;
}

Result<void> TokenRenewal::Renew(const std::string& refused, const std::function<std::string()>& current,
                                 const std::function<Result<void>()>& renew) {
    std::unique_lock lock(mu_);
    if (running_) {
        // Waiting on the count, not on running_, lets a late waker leave even if another renewal
        // has started.
        const std::uint64_t seen = finished_;
        done_.wait(lock, [&] { return finished_ != seen; });
        return last_;
    }
    // Called with mu_ held, so current must not call Renew.
    if (current() != refused) return {};
    running_ = true;
    lock.unlock();
    Result<void> outcome = renew();
    lock.lock();
    running_ = false;
    ++finished_;
    last_ = outcome;
    done_.notify_all();
    return outcome;
}

}  // namespace pellix::storage
