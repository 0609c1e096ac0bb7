#pragma once
// Who sent a request and how: the client's address and the scheme it used,
// as this server reads them from proxy headers and the connection. Stateless;
// safe from any thread.

#include <string>
#include <string_view>

#include "http/request.hpp"

namespace pellix::http {

// The client's address, the first of these that parses as an IPv4 or IPv6
// address: "X-Real-IP"; the pieces of "X-Forward-For" split at ",", each
// exactly as it stands; the pieces of "X-Forwarded-For", blanks around them
// trimmed, leftmost first; the host of the connection's remote address.
// Empty when none does. The headers are trusted from any sender.
std::string ClientIP(const Request& req);

// The address that failed sign-ins are counted against: ClientIP when the
// connection comes from a loopback or private-network address (where a
// reverse proxy sits), else the connection's own peer. A client that
// reaches the port directly could otherwise name a new address in
// "X-Real-IP" for every guess and never be slowed down.
std::string SignInAddress(const Request& req);

// "https" when the request came over TLS or its "X-Forwarded-Proto" is
// exactly "https"; else "http".
std::string_view Scheme(const Request& req);

}  // namespace pellix::http
