// The request head and body as the connections read them: the server's
// parser with its limits, fed in two pieces split where the input says,
// filling a Request, then the body (chunked or not) read in small buffers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/beast/core/buffers_prefix.hpp>
#include <boost/beast/http/error.hpp>

#include "fuzz_check.hpp"
#include "http/head.hpp"

using namespace pellix;
using fuzz::Require;
namespace bhttp = boost::beast::http;

namespace {

// Feeds text until the head is complete, the parser wants more or it
// fails; returns what it took.
std::size_t Feed(http::HeadParser& p, std::string_view text, boost::system::error_code& ec) {
    std::size_t used = 0;
    while (used < text.size() && !p.is_header_done()) {
        std::size_t n = p.put(boost::asio::buffer(text.data() + used, text.size() - used), ec);
        used += n;
        if (ec || n == 0) break;
    }
    return used;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t split = data[0] % (input.size() + 1);

    http::Request req;
    http::HeadParser p(req);
    boost::system::error_code ec;
    std::size_t used = Feed(p, input.substr(0, split), ec);
    std::string rest(input.substr(used));
    if (!ec || ec == bhttp::error::need_more) {
        ec = {};
        if (!p.is_header_done()) {
            used = Feed(p, rest, ec);
            rest.erase(0, used);
        }
    }
    if (!p.is_header_done()) return 0;

    if (p.FinishHead() != 0) return 0;
    Require(!req.path.empty() || req.rawPath.empty(), "a decoded path is empty only for an empty raw path",
            req.rawPath);
    (void)req.Query("path");
    (void)req.DumpHead(false);

    // The body, in pieces of 7 bytes: chunk sizes, extensions and trailers
    // cross every boundary.
    char piece[7];
    std::uint64_t taken = 0;
    std::size_t offset = 0;
    while (!p.is_done()) {
        http::PieceBody& body = p.body();
        body.data = piece;
        body.size = sizeof piece;
        ec = {};
        std::size_t n = p.put(boost::asio::buffer(rest.data() + offset, rest.size() - offset), ec);
        offset += n;
        taken += sizeof piece - body.size;
        if (ec == bhttp::error::need_buffer) continue;
        if (ec || (n == 0 && offset >= rest.size())) break;
    }
    Require(taken <= rest.size(), "a body is never longer than the bytes after its head");
    return 0;
}
