#pragma once
// Where the request parser puts the bytes of a request body. Either into a
// buffer the caller names (the handler's synchronous reads), or, with a
// taker set, straight from the connection's input buffer to the taker,
// where they lie (the event loop's reads: an upload goes from the socket's
// buffer to its file without a copy in between). Belongs to one
// connection's parser; not safe to share.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include <boost/beast/http/error.hpp>
#include <boost/system/error_code.hpp>

#include "util/result.hpp"

namespace pellix::http {

struct PieceBody {
    // Takes the next piece of the body; an error stops the parser.
    using Taker = std::function<Result<void>(std::string_view)>;

    // The buffer the parser fills next, advanced as it fills.
    char* data = nullptr;
    std::size_t size = 0;
    // When set, the pieces go here instead, and data is not used.
    const Taker* take = nullptr;
    std::uint64_t taken = 0;  // bytes handed to a taker so far
    std::string refusal;      // the text of the taker's error, once it gave one

    // Takes what it can of piece: all of it with a taker, else what fits
    // the buffer (need_buffer when that is less than the piece).
    std::size_t Put(std::string_view piece, boost::system::error_code& ec) {
        ec = {};
        if (take != nullptr) {
            if (auto r = (*take)(piece); !r) {
                refusal = r.error().text;
                ec = boost::system::errc::make_error_code(boost::system::errc::io_error);
                return 0;
            }
            taken += piece.size();
            return piece.size();
        }
        if (data == nullptr) {
            ec = boost::beast::http::error::need_buffer;
            return 0;
        }
        const std::size_t n = std::min(size, piece.size());
        if (n > 0) std::memcpy(data, piece.data(), n);
        data += n;
        size -= n;
        if (n < piece.size()) ec = boost::beast::http::error::need_buffer;
        return n;
    }
};

}  // namespace pellix::http
