#include "storage/storage.hpp"

#include <fcntl.h>

#include <cerrno>

#include "util/path.hpp"

namespace pellix::storage {

Result<util::UniqueFd> Storage::OpenLink(const msg::LinkInfo& link) {
    util::UniqueFd fd(::open(link.Url.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return Fail(util::PathErrorText("open", link.Url, errno));
    return fd;
}

}  // namespace pellix::storage
