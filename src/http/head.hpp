#pragma once
// Reading a request head with Beast's parser: the parser's limits and how a
// parsed head becomes a Request. The connections use these, so everything
// that reads heads reads them exactly as the server does. Stateless and
// thread-safe; a parser belongs to one connection.

#include <cstdint>

#include <boost/beast/http/parser.hpp>

#include "http/piece_body.hpp"
#include "http/request.hpp"

namespace pellix::http {

using HeadParser = boost::beast::http::request_parser<PieceBody>;

inline constexpr std::uint32_t kHeaderLimit = 64 * 1024;

// Sets the head limit and lifts the body limit (uploads have none).
void PrepareParser(HeadParser& parser);

// Fills the method, target, version, headers and paths of req from a parsed
// head; a non-zero result is the status of the refusal (a missing or
// repeated Host, a target no server accepts, a malformed percent escape).
int FillRequestHead(const HeadParser::value_type& head, Request& req);

}  // namespace pellix::http
