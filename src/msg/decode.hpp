#pragma once
// Decoding of request bodies, shared by every handler: a JSON object, or
// form fields from a URL-encoded or multipart/form-data body, chosen by the
// request's Content-Type. Every failure is an Error whose text the client
// gets with code 400.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "http/context.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace pellix::msg {

// Request records are small; a body declared beyond this is refused unread
// (413), one without a declared length once it grows beyond it.
inline constexpr std::size_t kMaxBodyBytes = 1u << 20;

// The body as a JSON value that must be an object.
Result<util::Json> DecodeJson(http::Context& ctx);

// The body decoded into a record: FromJson(json, out) of the record's own
// namespace does the member rules.
template <class T>
Result<void> DecodeJson(http::Context& ctx, T& out) {
    auto body = DecodeJson(ctx);
    if (!body) return Fail(body.error());
    return FromJson(*body, out);
}

// Form fields by name, each with its values in the order sent.
struct Form {
    std::map<std::string, std::vector<std::string>, std::less<>> values;

    // The first value of a field, or null when it is absent.
    const std::string* Get(std::string_view name) const;
    void Add(std::string name, std::string value) { values[std::move(name)].push_back(std::move(value)); }
};

// application/x-www-form-urlencoded text ("a=1&b=x+y"), also used for query
// strings. Fails on a bad %-escape or a ';' separator.
Result<Form> ParseUrlEncoded(std::string_view text);
// A multipart/form-data body with the given boundary. Parts that carry a
// file name are files, not fields, and are left out.
Result<Form> ParseMultipart(std::string_view body, std::string_view boundary);

// Form fields of the request: a multipart body's fields; or a URL-encoded
// body's fields followed by the query string's; or, for any other body, the
// query string's alone.
Result<Form> DecodeForm(http::Context& ctx);

// What a request carries, chosen by Content-Type: a JSON body (object) for
// "application/json", form fields otherwise (and always for GET).
struct Body {
    bool isJson = false;
    util::Json json;  // set when isJson
    Form form;        // set otherwise
};
Result<Body> DecodeByContentType(http::Context& ctx);

// Typed reads of a form field's first value, as form fields bind to record
// members: an absent field leaves out untouched; an empty one is 0 or
// false; anything that does not parse fails with a text naming the field.
Result<void> ReadField(const Form& form, std::string_view name, std::string& out);
Result<void> ReadField(const Form& form, std::string_view name, std::int64_t& out);
Result<void> ReadField(const Form& form, std::string_view name, std::uint64_t& out);
Result<void> ReadField(const Form& form, std::string_view name, bool& out);

}  // namespace pellix::msg
