#include "util/net.hpp"

#include <arpa/inet.h>

#include <string>

namespace pellix::util {

bool IsIPAddress(std::string_view text) {
    // inet_pton stops at a NUL, so an embedded one would hide trailing junk.
    if (text.empty() || text.size() > 64 || text.find('\0') != std::string_view::npos) return false;
    const std::string s(text);
    unsigned char buf[16];
    return ::inet_pton(AF_INET, s.c_str(), buf) == 1 || ::inet_pton(AF_INET6, s.c_str(), buf) == 1;
}

}  // namespace pellix::util
