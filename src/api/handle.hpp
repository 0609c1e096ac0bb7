#pragma once
// The one shape of every JSON endpoint: decode the request record (code 400
// with the decoder's text when that fails), run the work, answer code 0
// with its data or its error's code and text. Handlers state only the
// record and the work:
//
//     Handle<model::Storage>(c, [](model::Storage& s) { return model::GetStorage(s.ID); });
//
// The work gives a Result<T> (an error is code 500), Result<void> (data
// null), a plain value, or an Outcome when it needs another code.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "http/context.hpp"
#include "model/records.hpp"
#include "msg/decode.hpp"
#include "msg/envelope.hpp"
#include "util/json.hpp"
#include "util/json_writer.hpp"
#include "util/result.hpp"

namespace pellix::api {

struct Refusal {
    std::int64_t code = 500;
    Error error;
    // Set for a request refused for coming too often: code 429, sent with
    // HTTP status 429 and this Retry-After.
    std::optional<std::chrono::seconds> retryAfter;
};

// The data of a code-0 answer as a Json value; for payloads with a
// WriteJson form, the whole answer already written with them; for those
// with a WriteJsonParts form (whole folders), the answer to stream.
using Payload = std::variant<util::Json, msg::RawResp, msg::StreamedResp>;

// The data of a code-0 answer, or the refusal to send instead.
using Outcome = std::expected<Payload, Refusal>;

inline std::unexpected<Refusal> Refuse(std::int64_t code, Error error) {
    return std::unexpected(Refusal{code, std::move(error), std::nullopt});
}

inline std::unexpected<Refusal> RefuseTooMany(Error error, std::chrono::seconds retryAfter) {
    return std::unexpected(Refusal{429, std::move(error), retryAfter});
}

// How the request record comes: a JSON body, or (for endpoints that plain
// HTML forms also reach) JSON or form fields as the Content-Type says.
enum class Decoding { Json, ByContentType };

// A handler without a request record.
struct NoRequest {};

// The account the access check left for this request, or null.
const model::User* Identity(const http::Context& c);

namespace detail {

template <class T>
struct isVector : std::false_type {};
template <class T>
struct isVector<std::vector<T>> : std::true_type {};

template <class T>
struct isOptional : std::false_type {};
template <class T>
struct isOptional<std::optional<T>> : std::true_type {};

template <class T>
struct isResult : std::false_type {};
template <class T>
struct isResult<Result<T>> : std::true_type {};

}  // namespace detail

// The JSON form of a payload: a record's own ToJson, a list element by
// element (a list never filled is null), anything else as nlohmann writes it
// (texts, numbers, a map of texts, whose members come in ascending key
// order).
template <class T>
util::Json ToData(const T& v) {
    if constexpr (std::is_same_v<T, util::Json>) {
        return v;
    } else if constexpr (requires { ToJson(v); }) {
        return ToJson(v);
    } else if constexpr (detail::isOptional<T>::value) {
        return v ? ToData(*v) : util::Json(nullptr);
    } else if constexpr (detail::isVector<T>::value) {
        util::Json a = util::Json::array();
        for (const auto& e : v) a.push_back(ToData(e));
        return a;
    } else {
        return util::Json(v);
    }
}

// Payloads large enough to matter have a WriteJson form that gives the
// bytes ToData's value would dump to, without building it; folder listings
// give them a part at a time, streamed to the client.
template <class T>
Payload ToPayload(const T& v) {
    if constexpr (requires { WriteJsonParts(v); }) {
        return msg::StreamedResp{WriteJsonParts(v)};
    } else if constexpr (requires(util::JsonWriter& w) { WriteJson(w, v); }) {
        return msg::WriteSuccess([&v](util::JsonWriter& w) { WriteJson(w, v); });
    } else {
        return ToData(v);
    }
}

inline Outcome ToOutcome(Outcome o) { return o; }
inline Outcome ToOutcome(const Result<void>& r) {
    if (!r) return Refuse(500, r.error());
    return util::Json(nullptr);
}
template <class T>
Outcome ToOutcome(const Result<T>& r) {
    if (!r) return Refuse(500, r.error());
    return ToPayload(*r);
}
template <class T>
    requires(!detail::isResult<T>::value)
Outcome ToOutcome(const T& v) {
    return ToPayload(v);
}

void Respond(http::Context& c, Outcome o);

template <Decoding how, class Req>
Result<void> Decode(http::Context& c, Req& req) {
    if constexpr (how == Decoding::Json) {
        return msg::DecodeJson(c, req);
    } else {
        auto body = msg::DecodeByContentType(c);
        if (!body) return Fail(body.error());
        if (body->isJson) return FromJson(body->json, req);
        return FromForm(body->form, req);
    }
}

template <class Req = NoRequest, Decoding how = Decoding::Json, class Work>
void Handle(http::Context& c, Work&& work) {
    if constexpr (std::is_same_v<Req, NoRequest>) {
        Respond(c, ToOutcome(work()));
    } else {
        Req req{};
        if (auto decoded = Decode<how>(c, req); !decoded) return msg::RespError(c, 400, decoded.error());
        Respond(c, ToOutcome(work(req)));
    }
}

}  // namespace pellix::api
