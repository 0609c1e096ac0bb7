#include "http/head.hpp"

#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "http/wire.hpp"

namespace pellix::http {

namespace bhttp = boost::beast::http;

namespace {

std::string_view sv(boost::beast::string_view s) { return {s.data(), s.size()}; }

class ParseErrorCategory final : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "pellix.http.parse"; }
    std::string message(int e) const override {
        switch (static_cast<ParseError>(e)) {
            case ParseError::obsFold: return "folded header line";
            case ParseError::chunkLineTooLong: return "chunk line too long";
            case ParseError::trailersTooLong: return "chunk trailers too long";
        }
        return "malformed request";
    }
};

// "0\r\n\r\n": the last chunk and the empty trailers.
constexpr std::size_t kShortestChunkedBody = 5;

}  // namespace

boost::system::error_code make_error_code(ParseError e) {
    static const ParseErrorCategory category;
    return {static_cast<int>(e), category};
}

HeadParser::HeadParser(Request& req) : req_(req) {
    header_limit(kHeaderLimit);
    // No limit on uploads. (Beast 1.74 compares lengths against an empty
    // optional wrongly, so "none" would refuse every body.)
    body_limit(std::numeric_limits<std::uint64_t>::max());
}

std::size_t HeadParser::Put(boost::asio::const_buffer in, boost::system::error_code& ec) {
    const std::string_view bytes(static_cast<const char*>(in.data()), in.size());
    const bool headBefore = is_header_done();
    if (headBefore && chunked() && !anyChunkHead_ && bytes.size() < kShortestChunkedBody) {
        // Beast 1.74 takes a last chunk that comes first ("0\r\n" right
        // after the head) on one call, then asserts that the next call
        // holds at least five bytes (a build with assertions aborts). No
        // chunked body is shorter ("0\r\n\r\n"), so waiting for five
        // bytes delays nothing that could be complete.
        ec = bhttp::error::need_more;
        return 0;
    }
    chunkHeadTaken_ = false;
    const std::size_t used = basic_parser::put(in, ec);
    if (!headBefore) {
        // Beast joins folded lines; the raw head shows them. What it took
        // of a head holds whole fields only, each with its folds (it looks
        // past a line's end before it takes the field), so the bytes each
        // put takes are judged once.
        if ((!ec || ec == bhttp::error::need_more || ec == bhttp::error::need_buffer) &&
            wire::HasObsFold(bytes.substr(0, used))) {
            ec = ParseError::obsFold;
        }
    } else if (chunked() && (ec == bhttp::error::need_more || chunkHeadTaken_)) {
        // Beast holds a chunk line, and the trailers, until they are whole,
        // however long they grow; what it waits on, or what it just took, is
        // judged here; with at most 64 KiB read between two calls, a
        // connection holds no more than that beyond the bound.
        switch (wire::CheckChunkHead(ec == bhttp::error::need_more ? bytes.substr(used) : bytes.substr(0, used))) {
            case wire::ChunkHead::ok: break;
            case wire::ChunkHead::lineTooLong: ec = ParseError::chunkLineTooLong; break;
            case wire::ChunkHead::trailersTooLong: ec = ParseError::trailersTooLong; break;
        }
    }
    if (ec && ec != bhttp::error::need_more && ec != bhttp::error::need_buffer && body_.refusal.empty()) {
        malformed_ = true;
    }
    return used;
}

void HeadParser::on_request_impl(bhttp::verb, string_view method, string_view target, int version, error_code& ec) {
    req_.method.assign(sv(method));
    req_.target.assign(sv(target));
    // (The parser admits only HTTP/1.0 and 1.1.)
    req_.versionMajor = version / 10;
    req_.versionMinor = version % 10;
    ec = {};
}

void HeadParser::on_field_impl(bhttp::field name, string_view nameText, string_view value, error_code& ec) {
    ec = {};
    // Trailer fields of a chunked body arrive while the handler runs and may
    // hold views of the head; they are not merged into it (and nothing here
    // asks for one).
    if (is_header_done()) return;
    req_.headers.Add(sv(nameText), sv(value));
    if (name == bhttp::field::host) ++hosts_;
}

void HeadParser::on_chunk_header_impl(std::uint64_t, string_view, error_code& ec) {
    chunkHeadTaken_ = true;
    anyChunkHead_ = true;
    ec = {};
}

std::size_t HeadParser::on_body_impl(string_view piece, error_code& ec) { return body_.Put(sv(piece), ec); }

std::size_t HeadParser::on_chunk_body_impl(std::uint64_t, string_view piece, error_code& ec) {
    return body_.Put(sv(piece), ec);
}

int HeadParser::FinishHead() {
    if (hosts_ > 1 || (hosts_ == 0 && req_.versionMinor >= 1)) return 400;
    if (int bad = framingRefusal(); bad != 0) return bad;
    if (!wire::SplitTarget(req_.method, req_.target, req_.rawPath, req_.rawQuery) ||
        !wire::ValidPercentEncoding(req_.rawPath)) {
        return 400;
    }
    PercentDecodeInto(req_.path, req_.rawPath);
    return 0;
}

int HeadParser::framingRefusal() const {
    std::optional<std::string> codings;
    bool hasLength = false;
    for (const auto& [name, value] : req_.headers.Fields()) {
        if (IEquals(name, "Content-Length")) hasLength = true;
        if (!IEquals(name, "Transfer-Encoding")) continue;
        if (codings) {
            codings->append(",").append(value);
        } else {
            codings.emplace(value);
        }
    }
    if (int bad = wire::FramingRefusal(codings, hasLength, req_.versionMinor == 0); bad != 0) return bad;
    // The body is read as Beast decided; it must have decided as the rule
    // above, or the two would disagree on where the request ends.
    if (codings && !chunked()) return 400;
    return 0;
}

}  // namespace pellix::http
