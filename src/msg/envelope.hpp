#pragma once
// The envelope of every JSON API answer: {"code":..,"msg":..,"data":..},
// always with HTTP status 200; the outcome is in code.

#include <cstdint>
#include <string>

#include "http/context.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace pellix::msg {

struct Resp {
    std::int64_t Code = 0;  // 0 success; 400, 401, 403, 500
    std::string Msg;        // "success" or the error's text
    util::Json Data;        // null when there is none and on every error
};

util::Json ToJson(const Resp& r);

// Writes the envelope with the error's text and data null. The handler
// chain goes on; the caller returns.
void RespError(http::Context& ctx, std::int64_t code, const Error& err);
// Writes code 0, "success" and data.
void RespSuccess(http::Context& ctx, util::Json data = nullptr);
// Writes any envelope.
void WriteResp(http::Context& ctx, const Resp& r);

}  // namespace pellix::msg
