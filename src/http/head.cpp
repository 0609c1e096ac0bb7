#include "http/head.hpp"

#include <limits>
#include <string>

#include "http/wire.hpp"

namespace pellix::http {

void PrepareParser(HeadParser& parser) {
    parser.header_limit(kHeaderLimit);
    // No limit on uploads. (Beast 1.74 compares lengths against an empty
    // optional wrongly, so "none" would refuse every body.)
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
}

int FillRequestHead(const HeadParser::value_type& head, Request& req) {
    req.method = std::string(head.method_string());
    req.target = std::string(head.target());
    req.versionMajor = static_cast<int>(head.version() / 10);
    req.versionMinor = static_cast<int>(head.version() % 10);
    int hosts = 0;
    for (const auto& f : head) {
        req.headers.Add(f.name_string(), f.value());
        if (IEquals(f.name_string(), "Host")) ++hosts;
    }
    // (The parser admits only HTTP/1.0 and 1.1.)
    if (hosts > 1 || (hosts == 0 && req.versionMinor >= 1)) return 400;
    if (!wire::SplitTarget(req.method, req.target, req.rawPath, req.rawQuery) ||
        !wire::ValidPercentEncoding(req.rawPath)) {
        return 400;
    }
    req.path = PercentDecode(req.rawPath);
    return 0;
}

}  // namespace pellix::http
