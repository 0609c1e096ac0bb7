#pragma once
// JSON conventions shared by every record: members in declared order,
// case-insensitive key matching on decode (an exact match wins), a member of
// the wrong JSON type fails, unknown members are ignored, and text that is
// not valid UTF-8 (file names need not be) never stops an answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"
#include "util/time.hpp"

namespace pellix::util {

using Json = nlohmann::ordered_json;

// Parses a request body; the error text says what is wrong.
Result<Json> ParseJson(std::string_view text);
// Serialises compactly; invalid UTF-8 is replaced, never thrown.
std::string DumpJson(const Json& value);

// The member of obj whose key equals key exactly, else the first whose key
// equals it without regard to ASCII case; null when absent.
const Json* FindMember(const Json& obj, std::string_view key);

// Each reader leaves out untouched when the member is absent, and fails with
// a decoder text when it is present with the wrong JSON type. `null` counts
// as absent.
Result<void> ReadMember(const Json& obj, std::string_view key, std::string& out);
Result<void> ReadMember(const Json& obj, std::string_view key, std::int64_t& out);
Result<void> ReadMember(const Json& obj, std::string_view key, std::uint64_t& out);
Result<void> ReadMember(const Json& obj, std::string_view key, bool& out);
Result<void> ReadMember(const Json& obj, std::string_view key, Time& out);
Result<void> ReadMember(const Json& obj, std::string_view key, std::vector<std::string>& out);
Result<void> ReadMember(const Json& obj, std::string_view key, std::optional<std::string>& out);

// Fails unless value is a JSON object; the text names the expected record.
Result<void> ExpectObject(const Json& value, std::string_view recordName);

// A never-filled list is null, a filled one an array.
template <class T, class F>
Json ListToJson(const std::optional<std::vector<T>>& list, F&& each) {
    if (!list) return nullptr;
    Json a = Json::array();
    for (const auto& v : *list) a.push_back(each(v));
    return a;
}

}  // namespace pellix::util
