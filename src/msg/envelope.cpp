#include "msg/envelope.hpp"

#include <utility>

namespace pellix::msg {

namespace {

util::Json envelope(std::int64_t code, std::string msg, util::Json data) {
    util::Json j = util::Json::object();
    j["code"] = code;
    j["msg"] = std::move(msg);
    j["data"] = std::move(data);
    return j;
}

void send(http::Context& ctx, const util::Json& body) {
    ctx.String(200, "application/json; charset=utf-8", util::DumpJson(body));
}

}  // namespace

util::Json ToJson(const Resp& r) { return envelope(r.Code, r.Msg, r.Data); }

void WriteResp(http::Context& ctx, const Resp& r) { send(ctx, ToJson(r)); }

namespace {

// Up to this much memory stays with each thread between answers.
constexpr std::size_t kMaxSpare = 4 << 20;

std::string& spare() {
    thread_local std::string text;
    return text;
}

}  // namespace

std::string detail::spareText() { return std::exchange(spare(), std::string()); }

void WriteResp(http::Context& ctx, RawResp r) {
    ctx.String(200, "application/json; charset=utf-8", r.text);
    if (r.text.capacity() <= kMaxSpare && r.text.capacity() > spare().capacity()) spare() = std::move(r.text);
}

void RespError(http::Context& ctx, std::int64_t code, const Error& err) {
    send(ctx, envelope(code, err.text, nullptr));
}

// Payloads can be whole folder listings: moved into the envelope, never
// copied.
void RespSuccess(http::Context& ctx, util::Json data) { send(ctx, envelope(0, "success", std::move(data))); }

}  // namespace pellix::msg
