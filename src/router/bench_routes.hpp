#pragma once
// Routes that exist only in builds for the benchmarks (-DPELLIX_BENCH=ON),
// so a benchmark can measure what a kind of request costs before a real
// endpoint of that kind exists.

#include "http/router.hpp"

namespace pellix::router {

// POST /bench/upload: takes a body of any size the way an upload does
// (received by the event loop, no thread held) into nothing, then answers
// 204.
void AddBenchRoutes(http::Router& r);

}  // namespace pellix::router
