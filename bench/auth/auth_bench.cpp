// One access check with a valid token: split, verify the HMAC, decode the
// claims, read the account from SQLite, compare the stamp, store the
// identity. Run from several threads to see that checks don't queue on a
// shared lock. Beside it, what a sign-in by password costs: a JSON sign-in
// (one Argon2id hash each), a WebDAV sign-in remembered from before (no
// hash), and the hash alone.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLIX_BENCH=ON
//   ninja -C build-bench bench_auth && build-bench/bench/auth/bench_auth

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "conf/conf.hpp"
#include "jwt/jwt.hpp"
#include "logic/users.hpp"
#include "middleware/auth.hpp"
#include "model/db.hpp"
#include "util/password_hash.hpp"
#include "support/memory_http.hpp"

namespace {

using namespace pellix;

// The throttle the server would hand to its sign-in routes; the bench's
// sign-ins all succeed, so it never holds one back.
logic::SignInThrottle& benchThrottle() {
    static logic::SignInThrottle throttle{logic::SignInThrottle::Policy{}};
    return throttle;
}

struct Fixture {
    std::string dir;
    std::string token;

    Fixture() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pellix-bench-auth-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        dir = tmpl;
        if (!conf::UseConfigText("[secure]\njwt_secret = bench-secret-0123\n")) std::abort();
        if (!model::OpenDb(dir + "/bench.db")) std::abort();
        if (!logic::checkDefaultUser()) std::abort();
        // One hash for all: making 1,000 would take half a minute.
        const std::string hash = util::HashPassword("pw");
        for (int i = 0; i < 1000; ++i) {
            model::User u;
            u.Username = "user" + std::to_string(i);
            u.EncryptPwd = hash;
            u.Role = 3;
            u.Enable = true;
            if (!model::Insert(u)) std::abort();
        }
        auto u = model::GetUserByName("user500");
        token = jwt::GenToken("user500", u->PwdStamp).value();
    }
    ~Fixture() {
        model::CloseDb();
        std::filesystem::remove_all(dir);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_AccessCheck(benchmark::State& state) {
    const std::string& token = fixture().token;
    const http::HandlersChain chain{middleware::EnforcingAuth(), [](http::Context& c) {
                                        benchmark::DoNotOptimize(c.GetAs<model::User>("identity"));
                                    }};
    for (auto _ : state) {
        http::Request req;
        req.headers.Set("Authorization", token);
        support::MemoryWriter w;
        http::Context ctx(req, w);
        ctx.SetChain(&chain);
        ctx.Next();
        if (!w.body.empty()) state.SkipWithError(w.body.c_str());
    }
}
BENCHMARK(BM_AccessCheck)->ThreadRange(1, 4)->UseRealTime();

void BM_ParseToken(benchmark::State& state) {
    const std::string& token = fixture().token;
    for (auto _ : state) benchmark::DoNotOptimize(jwt::ParseToken(token));
}
BENCHMARK(BM_ParseToken)->ThreadRange(1, 4)->UseRealTime();

void BM_AccountLookup(benchmark::State& state) {
    fixture();
    for (auto _ : state) benchmark::DoNotOptimize(model::GetUserByName("user500"));
}
BENCHMARK(BM_AccountLookup)->ThreadRange(1, 4)->UseRealTime();

void BM_PasswordHash(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(util::HashPassword("pw"));
}
BENCHMARK(BM_PasswordHash)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SignInJson(benchmark::State& state) {
    fixture();
    for (auto _ : state) {
        auto r = logic::Auth(benchThrottle(), "user500", "pw", "192.0.2.1");
        if (!r) state.SkipWithError(r.error().text.c_str());
    }
}
BENCHMARK(BM_SignInJson)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SignInWebDavRemembered(benchmark::State& state) {
    fixture();
    if (!logic::SignIn(benchThrottle(), "user500", "pw", "192.0.2.1")) state.SkipWithError("sign-in failed");
    for (auto _ : state) {
        auto r = logic::SignIn(benchThrottle(), "user500", "pw", "192.0.2.1");
        if (!r) state.SkipWithError(r.error().text.c_str());
    }
}
BENCHMARK(BM_SignInWebDavRemembered)->ThreadRange(1, 4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
