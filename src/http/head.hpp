#pragma once
// Reading a request with Beast's parser: the request line and fields go
// straight into a Request as they are parsed (stored once, in the request's
// own buffers, which a connection reuses), the body into a PieceBody. The
// connections use this, so everything that reads heads reads them exactly
// as the server does. One parser per request, as Beast wants; not safe to
// share.
//
// Input goes in through Put, never Beast's put or its read algorithms
// (parser_read.hpp reads for it): Put adds the rules Beast leaves out,
// a bound on what a chunked body holds before its data and no folded
// field lines.

#include <cstdint>
#include <system_error>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>

#include "http/piece_body.hpp"
#include "http/request.hpp"

namespace pellix::http {

inline constexpr std::uint32_t kHeaderLimit = 64 * 1024;

// The faults Put finds beside Beast's own.
enum class ParseError { obsFold = 1, chunkLineTooLong, trailersTooLong };
boost::system::error_code make_error_code(ParseError e);

class HeadParser final : public boost::beast::http::basic_parser<true> {
public:
    // The head goes into req, which starts empty (Request::ClearHead) and
    // must outlive the parser. The head limit is set; uploads have none.
    explicit HeadParser(Request& req);

    // Parses what it can of in, as Beast's put does; gives the bytes used.
    // need_more asks for in with more bytes at its end, need_buffer for
    // room in body(); any other error is final.
    std::size_t Put(boost::asio::const_buffer in, boost::system::error_code& ec);
    // Beast's own entry, which would skip those rules.
    template <class Buffers>
    std::size_t put(const Buffers&, boost::system::error_code&) = delete;

    // Once the head is done: 0, or the status of the refusal (a missing or
    // repeated Host, a target no server accepts, a malformed percent
    // escape, a body whose end is in doubt). Fills the request's paths.
    int FinishHead();

    // The input broke HTTP's rules (not: the taker refused a piece). The
    // connection cannot go on; the answer is 400.
    bool Malformed() const { return malformed_; }

    PieceBody& body() { return body_; }

private:
    using string_view = boost::beast::string_view;
    using error_code = boost::beast::error_code;

    void on_request_impl(boost::beast::http::verb, string_view method, string_view target, int version,
                         error_code& ec) override;
    void on_response_impl(int, string_view, int, error_code&) override {}
    void on_field_impl(boost::beast::http::field name, string_view nameText, string_view value,
                       error_code& ec) override;
    void on_header_impl(error_code& ec) override { ec = {}; }
    void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code& ec) override { ec = {}; }
    std::size_t on_body_impl(string_view piece, error_code& ec) override;
    void on_chunk_header_impl(std::uint64_t, string_view, error_code& ec) override;
    std::size_t on_chunk_body_impl(std::uint64_t, string_view piece, error_code& ec) override;
    void on_finish_impl(error_code& ec) override { ec = {}; }
    int framingRefusal() const;

    Request& req_;
    PieceBody body_;
    int hosts_ = 0;
    bool chunkHeadTaken_ = false;  // during one Put
    bool anyChunkHead_ = false;    // in this message
    bool malformed_ = false;
};

}  // namespace pellix::http

template <>
struct boost::system::is_error_code_enum<pellix::http::ParseError> : std::true_type {};
