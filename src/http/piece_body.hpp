#pragma once
// The body type of the request parser: how Beast hands over the bytes of a
// request body. Either into a buffer the caller names, as Beast's
// buffer_body does (the handler's synchronous reads), or, with a taker set,
// straight from the connection's input buffer to the taker, where they lie
// (the event loop's reads: an upload goes from the socket's buffer to its
// file without a copy in between). Belongs to one connection's parser;
// not safe to share.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional/optional.hpp>
#include <boost/system/error_code.hpp>

#include "util/result.hpp"

namespace pellix::http {

struct PieceBody {
    // Takes the next piece of the body; an error stops the parser.
    using Taker = std::function<Result<void>(std::string_view)>;

    struct value_type {
        // The buffer the parser fills next, advanced as it fills.
        char* data = nullptr;
        std::size_t size = 0;
        // When set, the pieces go here instead, and data is not used.
        const Taker* take = nullptr;
        std::uint64_t taken = 0;  // bytes handed to a taker so far
        std::string refusal;      // the text of the taker's error, once it gave one
    };

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        void init(const boost::optional<std::uint64_t>&, boost::system::error_code& ec) { ec = {}; }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, boost::system::error_code& ec) {
            ec = {};
            if (body_.take != nullptr) {
                std::size_t n = 0;
                for (const auto b : boost::beast::buffers_range_ref(buffers)) {
                    auto r = (*body_.take)(std::string_view(static_cast<const char*>(b.data()), b.size()));
                    if (!r) {
                        body_.refusal = r.error().text;
                        ec = boost::system::errc::make_error_code(boost::system::errc::io_error);
                        break;
                    }
                    n += b.size();
                }
                body_.taken += n;
                return n;
            }
            if (body_.data == nullptr) {
                ec = boost::beast::http::error::need_buffer;
                return 0;
            }
            const std::size_t n = boost::asio::buffer_copy(boost::asio::buffer(body_.data, body_.size), buffers);
            body_.data += n;
            body_.size -= n;
            if (n < boost::asio::buffer_size(buffers)) ec = boost::beast::http::error::need_buffer;
            return n;
        }

        void finish(boost::system::error_code& ec) { ec = {}; }

    private:
        value_type& body_;
    };
};

}  // namespace pellix::http
