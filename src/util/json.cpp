/*
 * Parses and prints JSON, and reads typed members out of an object for code that fills records. A
 * reader looks its member up by name, checks the kind and only then writes to out. A missing or
 * null member counts as success and leaves out alone, so the caller's default stands; a wrong kind
 * gives an error naming the field, and out is unchanged then too. Since a value that is no object
 * also looks like one without members, ExpectObject has to be called first to tell the two apart.
 */
#include "util/json.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "util/ascii.hpp"

namespace pellix::util {

namespace {

// Request bodies come from anyone; nesting beyond this is refused so that no
// later recursive walk over the value can exhaust the stack.
constexpr std::size_t kMaxDepth = 512;

// nlohmann prefixes its messages with "[json.exception.parse_error.101] ";
// clients only need the part after it.
std::string cleanMessage(const char* what) {
    std::string_view s(what);
    if (!s.empty() && s.front() == '[') {
        const auto close = s.find("] ");
        if (close != std::string_view::npos) s.remove_prefix(close + 2);
    }
    return std::string(s);
}

// The JSON kind of a value as a decoder error names it.
std::string_view kindName(const Json& v) {
    switch (v.type()) {
        case Json::value_t::object: return "object";
        case Json::value_t::array: return "array";
        case Json::value_t::string: return "string";
        case Json::value_t::boolean: return "bool";
        case Json::value_t::null: return "null";
        default: return "number";
    }
}

// A number is quoted with its value, since it may be of the right kind but out of range: -1 for a
// uint64 field reads "cannot unmarshal number -1". Other kinds are only named, which keeps long
// strings out of the message.
std::unexpected<Error> typeError(const Json& v, std::string_view key, std::string_view want) {
    if (v.is_number()) {
        return Fail(fmt::format("json: cannot unmarshal number {} into field {} of type {}", v.dump(),
                                key, want));
    }
    return Fail(fmt::format("json: cannot unmarshal {} into field {} of type {}", kindName(v), key, want));
}

// Null and absence are the same to every reader.
const Json* present(const Json& obj, std::string_view key) {
    const Json* v = FindMember(obj, key);
    return v == nullptr || v->is_null() ? nullptr : v;
}

// A float literal holding a whole number that fits (1.0, 1e3) is taken as an
// integer; any fraction is refused rather than silently cut off.
template <class Int>
bool wholeFloat(double d, Int& out) {
    // Infinity equals its own trunc, so it needs the separate test; 1.5 fails the second one.
    if (!std::isfinite(d) || d != std::trunc(d)) return false;
    // Compare against 2^63 / 2^64 computed exactly in double.
    constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
    // For int64, max() itself would round to 2^63 in double. Half of it plus one is 2^62, which is
    // exact, and doubling gives exactly 2^63.
    constexpr double hiExclusive = static_cast<double>(std::numeric_limits<Int>::max() / 2 + 1) * 2.0;
    // The upper bound is excluded because 2^63 does not fit int64, and casting a double out of
    // range is undefined behaviour.
    if (d < lo || d >= hiExclusive) return false;
    out = static_cast<Int>(d);
    return true;
}

}  // namespace

Result<Json> ParseJson(std::string_view text) {
    // Returning false from the callback makes the parser discard the value, not report an error,
    // so the flag carries the reason out.
    bool tooDeep = false;
    Json::parser_callback_t guard = [&tooDeep](int depth, Json::parse_event_t, Json&) {
        if (static_cast<std::size_t>(depth) > kMaxDepth) tooDeep = true;
        return !tooDeep;
    };
    try {
        Json value = Json::parse(text.begin(), text.end(), guard);
        // Parsing can end normally with the deep parts dropped; without this test the caller would
        // get an incomplete value.
        if (tooDeep) return Fail(fmt::format("json: nesting deeper than {} levels", kMaxDepth));
        return value;
    } catch (const Json::exception& e) {
        // Excess depth is reported ahead of a syntax error met later in the same text.
        if (tooDeep) return Fail(fmt::format("json: nesting deeper than {} levels", kMaxDepth));
        return Fail(cleanMessage(e.what()));
    }
}

std::string DumpJson(const Json& value) {
    // No indentation, and non-ASCII text stays UTF-8. Invalid UTF-8 becomes U+FFFD; the library's
    // default handler would throw instead.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

const Json* FindMember(const Json& obj, std::string_view key) {
    if (!obj.is_object()) return nullptr;
    // The exact name wins: with both "Name" and "name" present, "name" finds its own. Only then
    // does a scan ignoring ASCII case take the first match in the object's order. The pointer
    // leads into obj and is good only as long as that member is.
    if (auto it = obj.find(key); it != obj.end()) return &*it;
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        if (AsciiEqualFold(it.key(), key)) return &*it;
    }
    return nullptr;
}

Result<void> ReadMember(const Json& obj, std::string_view key, std::string& out) {
    const Json* v = present(obj, key);
    if (v == nullptr) return {};
    if (!v->is_string()) return typeError(*v, key, "string");
    out = v->get_ref<const std::string&>();
    return {};
}

namespace {

// A JSON integer of either sign, or a whole float, that fits Int.
template <class Int>
Result<void> readInteger(const Json& obj, std::string_view key, Int& out, const char* typeName) {
    const Json* v = present(obj, key);
    if (v == nullptr) return {};
    // The parser stores a literal without a minus sign as unsigned and a negative one as signed,
    // so both cases are needed for either target. in_range compares by value across signedness: -1
    // is refused for uint64, and 9223372036854775808 for int64. Whatever does not fit leaves the
    // switch and ends in the type error.
    switch (v->type()) {
        case Json::value_t::number_integer:
            if (const auto i = v->get<std::int64_t>(); std::in_range<Int>(i)) {
                out = static_cast<Int>(i);
                return {};
            }
            break;
        case Json::value_t::number_unsigned:
            if (const auto u = v->get<std::uint64_t>(); std::in_range<Int>(u)) {
                out = static_cast<Int>(u);
                return {};
            }
            break;
        case Json::value_t::number_float:
            if (wholeFloat(v->get<double>(), out)) return {};
            break;
        default:
            break;
    }
    return typeError(*v, key, typeName);
}

}  // namespace

Result<void> ReadMember(const Json& obj, std::string_view key, std::int64_t& out) {
    return readInteger(obj, key, out, "int64");
}

Result<void> ReadMember(const Json& obj, std::string_view key, std::uint64_t& out) {
    return readInteger(obj, key, out, "uint64");
}

Result<void> ReadMember(const Json& obj, std::string_view key, bool& out) {
    const Json* v = present(obj, key);
    if (v == nullptr) return {};
    if (!v->is_boolean()) return typeError(*v, key, "bool");
    out = v->get<bool>();
    return {};
}

Result<void> ReadMember(const Json& obj, std::string_view key, Time& out) {
    const Json* v = present(obj, key);
    if (v == nullptr) return {};
    if (!v->is_string()) return typeError(*v, key, "time (an RFC 3339 string)");
    auto t = ParseRFC3339(v->get_ref<const std::string&>());
    // The time parser knows nothing of the field, so its name is put in front here.
    if (!t) return Fail(fmt::format("json: field {}: {}", key, t.error().text));
    out = *t;
    return {};
}

Result<void> ReadMember(const Json& obj, std::string_view key, std::vector<std::string>& out) {
    const Json* v = present(obj, key);
    if (v == nullptr) return {};
    if (!v->is_array()) return typeError(*v, key, "list of strings");
    // Filled aside and moved at the end, so a bad third element does not leave out with the first
    // two.
    std::vector<std::string> list;
    list.reserve(v->size());
    for (const Json& e : *v) {
        // A null element becomes an empty string, which keeps the later ones at their positions.
        if (e.is_null()) {
            list.emplace_back();
        } else if (e.is_string()) {
            list.push_back(e.get<std::string>());
        } else {
            return typeError(e, key, "list of strings");
        }
    }
    out = std::move(list);
    return {};
}

// Null does not reset out, so a caller cannot tell it from absence; an empty string does set it,
// to "".
Result<void> ReadMember(const Json& obj, std::string_view key, std::optional<std::string>& out) {
    const Json* v = present(obj, key);
    if (v == nullptr) return {};
    if (!v->is_string()) return typeError(*v, key, "string");
    out = v->get<std::string>();
    return {};
}

// Without this check, an array or a number as the body would read as a record with every field
// left at its default.
Result<void> ExpectObject(const Json& value, std::string_view recordName) {
    if (value.is_object()) return {};
    return Fail(fmt::format("json: cannot unmarshal {} into {} (a JSON object is expected)", kindName(value),
                            recordName));
}

}  // namespace pellix::util
