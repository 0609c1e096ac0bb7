// CPU of one outgoing call of the remote engines: a small JSON POST answered
// by a local HTTPS server of a private CA (trusted as [server] ca_file is),
// beside the same call over plain HTTP. The "CPU" column is the calling
// thread's own time (the server runs on threads of its own), so it is what a
// request handler spends per call. Run with several threads to see calls
// from concurrent handlers.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLIX_BENCH=ON
//   ninja -C build-bench bench_client && build-bench/bench/client/bench_client

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "http/client.hpp"
#include "support/fake_server.hpp"

namespace {

using namespace pellix;

support::FakeServer& server(bool tls) {
    static auto answer = [](const support::FakeRequest&) {
        return support::FakeResponse{200, R"({"code":0,"msg":"success","data":{"list":[]}})"};
    };
    static support::FakeServer https({.tls = true}, answer);
    static support::FakeServer plain({.tls = false}, answer);
    return tls ? https : plain;
}

void call(benchmark::State& state, bool tls) {
    support::FakeServer& s = server(tls);
    const http::OutgoingRequest req{.method = "POST",
                                    .url = s.BaseUrl() + "/file/list",
                                    .headers = {{"Content-Type", "application/json"}},
                                    .body = R"({"rpath":"/","password":""})"};
    const http::ClientOptions options{.caFile = tls ? s.CaFile() : ""};
    for (auto _ : state) {
        Result<http::IncomingResponse> r = http::Send(req, options);
        if (!r || r->status != 200) {
            state.SkipWithError(r ? "unexpected status" : r.error().text.c_str());
            break;
        }
    }
}

void BM_HttpsCall(benchmark::State& state) { call(state, true); }
void BM_HttpCall(benchmark::State& state) { call(state, false); }

// A fixed count: the fake server keeps a thread per connection it served.
BENCHMARK(BM_HttpsCall)->Unit(benchmark::kMillisecond)->Iterations(100)->Threads(1)->Threads(4);
BENCHMARK(BM_HttpCall)->Unit(benchmark::kMillisecond)->Iterations(100)->Threads(1)->Threads(4);

}  // namespace

BENCHMARK_MAIN();
