#include "http/head.hpp"

#include <limits>
#include <string_view>

#include "http/wire.hpp"

namespace pellix::http {

namespace bhttp = boost::beast::http;

namespace {

std::string_view sv(boost::beast::string_view s) { return {s.data(), s.size()}; }

}  // namespace

HeadParser::HeadParser(Request& req) : req_(req) {
    header_limit(kHeaderLimit);
    // No limit on uploads. (Beast 1.74 compares lengths against an empty
    // optional wrongly, so "none" would refuse every body.)
    body_limit(std::numeric_limits<std::uint64_t>::max());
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
    req_.headers.Add(sv(nameText), sv(value));
    if (name == bhttp::field::host) ++hosts_;
    ec = {};
}

std::size_t HeadParser::on_body_impl(string_view piece, error_code& ec) { return body_.Put(sv(piece), ec); }

std::size_t HeadParser::on_chunk_body_impl(std::uint64_t, string_view piece, error_code& ec) {
    return body_.Put(sv(piece), ec);
}

int HeadParser::FinishHead() {
    if (hosts_ > 1 || (hosts_ == 0 && req_.versionMinor >= 1)) return 400;
    if (!wire::SplitTarget(req_.method, req_.target, req_.rawPath, req_.rawQuery) ||
        !wire::ValidPercentEncoding(req_.rawPath)) {
        return 400;
    }
    PercentDecodeInto(req_.path, req_.rawPath);
    return 0;
}

}  // namespace pellix::http
