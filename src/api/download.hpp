#pragma once
// The download address "/fd/*path" and the sending of a download's answer.

#include "http/context.hpp"
#include "logic/download.hpp"

namespace pellix::api {

// GET and HEAD of "/fd/*path": the signature checked, then the file's answer.
void ProxyFile(http::Context& c);

// Sends what logic::ProxyFile decided: a 302, the file as an attachment
// (ranges, conditional requests, and an ETag already on the response taking
// part), or the plain-text refusal.
void SendDownload(http::Context& c, logic::Download download);

}  // namespace pellix::api
