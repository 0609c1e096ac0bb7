// The request head and body as the connections read them: the server's
// parser with its limits, fed in two pieces split where the input says,
// filling a Request, then the body (chunked or not) read in small buffers.
// The body's bytes may hold runs ("\xff" and a count: the byte before it
// that many times 256 more), so a short input reaches the bounds on chunk
// lines and trailers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/beast/http/error.hpp>

#include "fuzz_check.hpp"
#include "http/head.hpp"
#include "http/wire.hpp"

using namespace pellix;
using fuzz::Require;
namespace bhttp = boost::beast::http;

namespace {

// Feeds text until the head is complete, the parser wants more or it
// fails; returns what it took.
std::size_t Feed(http::HeadParser& p, std::string_view text, boost::system::error_code& ec) {
    std::size_t used = 0;
    while (used < text.size() && !p.is_header_done()) {
        std::size_t n = p.Put(boost::asio::buffer(text.data() + used, text.size() - used), ec);
        used += n;
        if (ec || n == 0) break;
    }
    return used;
}

std::string ExpandRuns(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (static_cast<unsigned char>(s[i]) == 0xff && i + 1 < s.size() && !out.empty()) {
            out.append(static_cast<unsigned char>(s[i + 1]) * std::size_t{256}, out.back());
            ++i;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

bool Final(const boost::system::error_code& ec) {
    return ec && ec != bhttp::error::need_more && ec != bhttp::error::need_buffer;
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
    Require(!Final(ec) || p.Malformed(), "a refused head counts as malformed", ec.message());
    if (!p.is_header_done() || Final(ec)) return 0;
    const std::string_view head = input.substr(0, input.size() - rest.size());
    Require(head.find("\n ") == std::string_view::npos && head.find("\n\t") == std::string_view::npos,
            "a folded line is refused", head);

    if (p.FinishHead() != 0) return 0;
    Require(!req.path.empty() || req.rawPath.empty(), "a decoded path is empty only for an empty raw path",
            req.rawPath);
    if (req.headers.Has("Transfer-Encoding")) {
        Require(p.chunked() && !req.headers.Has("Content-Length") && req.versionMinor == 1,
                "a transfer coding is accepted only as chunked, alone, in HTTP/1.1", req.DumpHead(false));
    }
    (void)req.Query("path");
    const std::string dumped = req.DumpHead(false);
    const std::size_t fields = req.headers.Fields().size();

    // The body, in pieces of 7 bytes: chunk sizes, extensions and trailers
    // cross every boundary.
    rest = ExpandRuns(rest);
    char piece[7];
    std::uint64_t taken = 0;
    std::size_t offset = 0;
    while (!p.is_done()) {
        http::PieceBody& body = p.body();
        body.data = piece;
        body.size = sizeof piece;
        ec = {};
        std::size_t n = p.Put(boost::asio::buffer(rest.data() + offset, rest.size() - offset), ec);
        offset += n;
        taken += sizeof piece - body.size;
        if (ec == bhttp::error::need_more) {
            // What the parser waits on is one chunk line and the trailers,
            // each within its bound; a connection holds no more.
            Require(rest.size() - offset <= 2 + http::wire::kChunkLineLimit + http::wire::kTrailerLimit,
                    "a chunked body's pending bytes stay bounded", std::to_string(rest.size() - offset));
        }
        Require(!Final(ec) || p.Malformed(), "a refused body counts as malformed", ec.message());
        if (ec == bhttp::error::need_buffer) continue;
        if (ec || (n == 0 && offset >= rest.size())) break;
    }
    Require(taken <= rest.size(), "a body is never longer than the bytes after its head");
    Require(req.headers.Fields().size() == fields && req.DumpHead(false) == dumped,
            "trailers leave the head as it was", dumped);
    return 0;
}
