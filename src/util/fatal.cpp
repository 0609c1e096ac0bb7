#include "util/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace pellix::util {

void Fatal(std::string_view message) {
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(nullptr);
    // No static destructors: other threads may still be using them.
    std::_Exit(1);
}

}  // namespace pellix::util
