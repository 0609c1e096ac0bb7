#include "msg/envelope.hpp"

#include <memory>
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

constexpr std::string_view kJsonType = "application/json; charset=utf-8";

void send(http::Context& ctx, const util::Json& body) { ctx.String(200, kJsonType, util::DumpJson(body)); }

// Envelope text produced per call of a streamed answer.
constexpr std::size_t kPart = 64 * 1024;

// A streamed envelope: the writer keeps its place in the JSON between parts.
struct EnvelopeStream {
    util::JsonWriter w;
    util::JsonParts data;
    bool more = true;

    // Appends the next part of the data; the envelope closes after its last.
    void fill() {
        more = data(w, kPart);
        if (!more) w.EndObject();
    }
};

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

void WriteResp(http::Context& ctx, StreamedResp r) {
    auto s = std::make_shared<EnvelopeStream>();
    s->data = std::move(r.data);
    // Room for a part and the entry that crosses its end, below the size
    // glibc would map and unmap per answer.
    s->w.Reserve(kPart + 16 * 1024);
    s->w.BeginObject().Key("code").Int(0).Key("msg").String("success").Key("data");
    s->fill();
    // An answer of one part leaves whole, with its length.
    if (!s->more) return ctx.String(200, kJsonType, s->w.Text());
    ctx.writer.SetStatus(200);
    ctx.writer.Header().Set("Content-Type", kJsonType);
    ctx.writer.Stream([s](http::ResponseWriter& w) -> Result<bool> {
        if (s->w.Text().empty()) s->fill();
        auto written = w.Write(s->w.Text());
        s->w.Clear();
        if (!written) return Fail(written.error());
        return s->more;
    });
}

void RespError(http::Context& ctx, std::int64_t code, const Error& err) {
    send(ctx, envelope(code, err.text, nullptr));
}

void RespTooMany(http::Context& ctx, const Error& err, std::chrono::seconds retryAfter) {
    ctx.writer.Header().Set("Retry-After", std::to_string(retryAfter.count()));
    ctx.String(429, kJsonType, util::DumpJson(envelope(429, err.text, nullptr)));
}

// Payloads can be whole folder listings: moved into the envelope, never
// copied.
void RespSuccess(http::Context& ctx, util::Json data) { send(ctx, envelope(0, "success", std::move(data))); }

}  // namespace pellix::msg
