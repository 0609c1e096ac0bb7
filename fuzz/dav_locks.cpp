// The lock system driven by a sequence of operations the input spells:
// creating, refreshing and removing locks, time passing, and the lock check
// of changing requests with or without an If header, whose holds are let go
// at once or later. Whatever the sequence, every error is one of the lock
// system's own, a removed lock is gone, and once every hold is let go and
// every lock removed, the whole tree can be locked again.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.hpp"
#include "webdav/confirm.hpp"
#include "webdav/lock_system.hpp"

using namespace pellix;
using namespace pellix::webdav;
using fuzz::Require;

namespace {

// Plays up to 64 input-chosen steps against one in-memory lock system, keeping the tokens of
// created locks and the holds of passed checks from step to step. The time handed to the lock
// system is a local value that starts at the real clock and moves only when a step advances it. At
// the end the holds are dropped, then each token is unlocked, and a lock on the whole tree must
// succeed.
constexpr std::string_view kPaths[] = {"/", "/a", "/a/b", "/a/b/c", "/b", "/a/../a/b/", "", "/a b"};
constexpr std::string_view kMethods[] = {"PUT", "DELETE", "MOVE", "COPY", "PROPPATCH", "MKCOL"};

void CheckError(const Error& e) {
    Require(e.text == kErrLocked || e.text == kErrNoSuchLock || e.text == kErrConfirmationFailed,
            "a lock error is one of the lock system's", e.text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    auto locks = NewMemLS();
    const LockEnv env{*locks, "/dav"};
    LockTime now = LockClock::now();
    std::vector<std::string> tokens;
    std::vector<LockRelease> holds;
    // The fixed list makes separate steps meet on the same few resources, also under another
    // spelling such as "/a/../a/b/"; random text of up to 16 bytes covers the rest.
    auto path = [&] {
        return in.ConsumeBool() ? std::string(in.PickValueInArray(kPaths)) : in.ConsumeRandomLengthString(16);
    };
    auto token = [&] {
        // The empty test has to come first, as size() - 1 below would wrap around for an empty
        // list. Tokens stay listed after their lock is removed or expires, so stale ones are tried
        // too.
        if (tokens.empty() || in.ConsumeBool()) return in.ConsumeRandomLengthString(12);
        return tokens[in.ConsumeIntegralInRange<std::size_t>(0, tokens.size() - 1)];
    };
    // Starts at -1, so negative and zero durations are drawn as well as positive ones.
    auto duration = [&] { return LockDuration(in.ConsumeIntegralInRange<std::int64_t>(-1, 100)); };

    for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange<int>(0, 5)) {
            case 0: {
                LockDetails d{.Root = path(), .Duration = duration(), .OwnerXML = {}, .ZeroDepth = in.ConsumeBool()};
                // path() can return an empty string, from the list or from the random branch;
                // Create is given "/" instead.
                if (d.Root.empty()) d.Root = "/";
                auto t = locks->Create(now, d);
                if (t) tokens.push_back(*t);
                else CheckError(t.error());
                break;
            }
            case 1: {
                auto r = locks->Refresh(now, token(), duration());
                if (!r) CheckError(r.error());
                break;
            }
            case 2: {
                const std::string t = token();
                auto r = locks->Unlock(now, t);
                if (!r) {
                    CheckError(r.error());
                    break;
                }
                // Same token and same time as the call that just succeeded, so only the removal
                // can explain the refusal. The token is kept in t because another call to token()
                // could draw a different one.
                auto again = locks->Unlock(now, t);
                Require(!again && again.error().text == kErrNoSuchLock, "a removed lock is gone", t);
                break;
            }
            case 3:
                now += std::chrono::seconds(in.ConsumeIntegralInRange<int>(0, 200));
                break;
            case 4: {
                http::Request req;
                req.method = std::string(in.PickValueInArray(kMethods));
                // Matches the host in the tagged If header below, whose /dav prefix in turn
                // matches env, so that a tagged resource can refer to this server.
                req.headers.Set("Host", "localhost:8888");
                std::string ifHeader;
                // Either no header, one untagged list such as "(<t>)", or a list tagged with a URL
                // and followed by up to 40 random bytes, which may make the header malformed.
                switch (in.ConsumeIntegralInRange<int>(0, 2)) {
                    case 0: break;
                    case 1: ifHeader = "(<" + token() + ">)"; break;
                    case 2: ifHeader = "<http://localhost:8888/dav" + path() + "> (<" + token() + ">) " +
                                       in.ConsumeRandomLengthString(40);
                        break;
                }
                if (!ifHeader.empty()) req.headers.Set("If", ifHeader);
                const std::string src = path(), dst = path();
                auto held = confirmLocks(env, req, src, dst);
                if (!held) {
                    const int s = held.error().status;
                    Require(s == 400 || s == 404 || s == 412 || s == 423, "a refused check is the client's",
                            ifHeader, held.error().error);
                    Require(!held.error().error.empty(), "a refused check says why", ifHeader);
                } else if (in.ConsumeBool()) {
                    // Moving the hold into the list carries it into later steps; otherwise it goes
                    // out of scope with held at the end of this one.
                    holds.push_back(std::move(*held));
                }
                break;
            }
            case 5:
                if (!holds.empty()) {
                    // The entry stays in the list after Run, so a later step can run the same
                    // release again.
                    holds[in.ConsumeIntegralInRange<std::size_t>(0, holds.size() - 1)].Run();
                }
                break;
        }
    }

    // Holds go before the locks. The unlock results are ignored because some tokens are already
    // gone, so a lock that could not be removed shows up only when the root lock below fails.
    holds.clear();
    for (const std::string& t : tokens) (void)locks->Unlock(now, t);
    // ZeroDepth is false, so the lock covers everything under "/" and a leftover lock at any depth
    // would conflict with it.
    auto whole = locks->Create(
        now, LockDetails{.Root = "/", .Duration = kNoExpiry, .OwnerXML = {}, .ZeroDepth = false, .Creator = {}});
    Require(whole.has_value(), "nothing is left locked once every lock is gone",
            whole ? std::string_view() : std::string_view(whole.error().text));
    return 0;
}
