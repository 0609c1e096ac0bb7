#pragma once
// What the fuzz targets share: a property check that stops the run, so
// libFuzzer keeps the input, and a way to set the configuration once.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "conf/conf.hpp"

namespace pellix::fuzz {

// Ends the run with the property's name and the values involved.
[[noreturn]] inline void Violated(std::string_view what, std::string_view a = {}, std::string_view b = {}) {
    std::fprintf(stderr, "property violated: %.*s\n  [%.*s]\n  [%.*s]\n", int(what.size()), what.data(),
                 int(a.size()), a.data(), int(b.size()), b.data());
    std::abort();
}

inline void Require(bool holds, std::string_view what, std::string_view a = {}, std::string_view b = {}) {
    if (!holds) Violated(what, a, b);
}

// A configuration with fixed secrets, for the targets whose code reads
// AppConf (tokens, signatures).
inline void UseFixedConfig() {
    static const bool done = [] {
        auto r = conf::UseConfigText(
            "[secure]\njwt_secret = fuzz-jwt-secret\nsign_key = fuzz-sign-key\n");
        if (!r) Violated("fixed configuration", r.error().text);
        return true;
    }();
    (void)done;
}

}  // namespace pellix::fuzz
