// The XML bodies of PROPFIND, PROPPATCH and LOCK, read through the expat
// reader in pieces whose size the input chooses. Every refusal is a client
// error with a text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "webdav/lock_method.hpp"
#include "webdav/prop_bodies.hpp"

using namespace pellix;
using fuzz::Require;

namespace {

// Gives the body at most step bytes per read, as a slow client would.
class TrickleBody final : public http::BodyReader {
public:
    TrickleBody(std::string_view data, std::size_t step) : data_(data), step_(step) {}
    Result<std::size_t> Read(char* buf, std::size_t n) override {
        const std::size_t k = std::min({n, step_, data_.size() - pos_});
        std::copy_n(data_.data() + pos_, k, buf);
        pos_ += k;
        return k;
    }

private:
    std::string_view data_;
    std::size_t step_;
    std::size_t pos_ = 0;
};

void CheckRefusal(const webdav::Outcome& o, std::string_view body, bool lock) {
    Require(o.status == 400 || (lock && o.status == 501), "a bad body is the client's error", body,
            std::to_string(o.status));
    Require(!o.error.empty(), "a refusal says why", body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t step = 1 + (data[0] >> 2) % 64;
    TrickleBody reader(body, step);
    http::Request req;
    req.body = &reader;
    switch (data[0] % 3) {
        case 0:
            if (auto pf = webdav::readPropfind(req); !pf) CheckRefusal(pf.error(), body, false);
            break;
        case 1:
            if (auto pp = webdav::readProppatch(req); !pp) CheckRefusal(pp.error(), body, false);
            break;
        case 2:
            if (auto li = webdav::readLockInfo(reader); !li) CheckRefusal(li.error(), body, true);
            break;
    }
    return 0;
}
