#pragma once
// The envelope of every JSON API answer: {"code":..,"msg":..,"data":..},
// with HTTP status 200; the outcome is in code. The one exception is a
// request refused for coming too often (429): clients and proxies know that
// status and its Retry-After, so it travels as the HTTP status too.

#include <chrono>
#include <cstdint>
#include <string>

#include "http/context.hpp"
#include "util/json.hpp"
#include "util/json_writer.hpp"
#include "util/result.hpp"

namespace pellix::msg {

struct Resp {
    std::int64_t Code = 0;  // 0 success; 400, 401, 403, 429, 500
    std::string Msg;        // "success" or the error's text
    util::Json Data;        // null when there is none and on every error
};

util::Json ToJson(const Resp& r);

// A whole envelope already written as JSON text.
struct RawResp {
    std::string text;
};

// The success envelope around data written part by part. Sent as a stream
// when it takes more than one part, so a slow reader holds about one part of
// it, never the whole text; the bytes are those WriteSuccess would give.
struct StreamedResp {
    util::JsonParts data;
};

namespace detail {
// Memory for the next written envelope of this thread: the text of the last
// one sent. Large answers otherwise take fresh pages from the system each time.
std::string spareText();
}  // namespace detail

// The success envelope with its data written straight into the envelope's
// text by writeData(util::JsonWriter&), which writes exactly one JSON value.
// For payloads too large to build as a Json value first: the text is the
// one ToJson(Resp{0, "success", data}) dumps to.
template <class F>
RawResp WriteSuccess(F&& writeData) {
    util::JsonWriter w(detail::spareText());
    w.BeginObject().Key("code").Int(0).Key("msg").String("success").Key("data");
    writeData(w);
    w.EndObject();
    return RawResp{w.Take()};
}

// Writes the envelope with the error's text and data null. The handler
// chain goes on; the caller returns.
void RespError(http::Context& ctx, std::int64_t code, const Error& err);
// Writes code 429 and the error's text with HTTP status 429 and a
// Retry-After of retryAfter.
void RespTooMany(http::Context& ctx, const Error& err, std::chrono::seconds retryAfter);
// Writes code 0, "success" and data.
void RespSuccess(http::Context& ctx, util::Json data = nullptr);
// Writes any envelope.
void WriteResp(http::Context& ctx, const Resp& r);
void WriteResp(http::Context& ctx, RawResp r);
void WriteResp(http::Context& ctx, StreamedResp r);

}  // namespace pellix::msg
