// The WebDAV request headers: If, Timeout, Depth and Destination (a URL
// whose path then goes through the prefix and the handler-path cleaner).
// The first byte chooses the header; the rest is its value.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "webdav/handler.hpp"
#include "webdav/handler_path.hpp"
#include "webdav/lock_headers.hpp"
#include "webdav/url.hpp"

using namespace pellix;
using fuzz::Require;

namespace {

// Takes the first byte modulo 4 to pick a parser, gives it the remaining bytes, and aborts through
// Require when an accepted value breaks that header's rule. A refused value just ends the run,
// except that a refused timeout must carry the one fixed text. The URL case goes furthest: its
// path is cleaned and put through CheckHandlerPath, then again with the /dav prefix stripped.
void CheckHandlerPath(std::string_view from, const std::string& p) {
    Require(p.starts_with('/'), "handler path is rooted", from, p);
    // The added slash lets the same two searches catch a dot element at the end: "/a/.." becomes
    // "/a/../", while a name such as "..b" still passes.
    const std::string slashed = p + "/";
    Require(slashed.find("/../") == std::string::npos && slashed.find("/./") == std::string::npos,
            "handler path has no dot elements", from, p);
    // Cleaning must be a fixed point: a second pass may not change the path.
    Require(webdav::slashClean(p) == p, "handler path is clean", from, p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view value(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
        case 0: {
            auto lists = webdav::parseIfHeader(value);
            if (!lists) break;
            for (const auto& l : *lists) {
                for (const auto& c : l.conditions) {
                    Require(c.Token.empty() || c.ETag.empty(), "a condition names a token or an entity tag, not both",
                            value);
                }
            }
            break;
        }
        case 1: {
            auto d = webdav::parseTimeout(value);
            // A negative count passes only if it is the kNoExpiry value itself.
            if (d) Require(d->count() >= 0 || *d == webdav::kNoExpiry, "a timeout is a duration or none", value);
            else Require(d.error().text == webdav::kErrInvalidTimeout, "one text for a bad timeout", value);
            break;
        }
        case 2: {
            auto d = webdav::parseDepth(value);
            if (d) Require(*d == 0 || *d == 1 || *d == webdav::kInfiniteDepth, "depth is 0, 1 or infinity", value);
            break;
        }
        case 3: {
            auto url = webdav::parseURL(value);
            if (!url) break;
            CheckHandlerPath(value, webdav::slashClean(url->path));
            // A path outside the prefix yields nothing here, so only the unstripped form above is
            // checked for it.
            if (auto p = webdav::stripPrefix("/dav", url->path)) CheckHandlerPath(value, webdav::slashClean(*p));
            break;
        }
    }
    return 0;
}
