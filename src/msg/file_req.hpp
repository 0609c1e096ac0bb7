#pragma once
// Requests of the file endpoints: a path of the virtual tree and, where a
// folder password can guard it, the password the client has.

#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace pellix::msg {

// rpath must be a non-empty text. password must be present as a text, the
// empty text when the client has none; null or a missing key is refused.
struct ListFileReq {
    std::string Rpath;
    std::optional<std::string> Password;
};

struct GetFileReq {
    std::string Rpath;
    std::optional<std::string> Password;
};

struct SubdirReq {
    std::string Rpath;
};

Result<void> FromJson(const util::Json& j, ListFileReq& out);
Result<void> FromJson(const util::Json& j, GetFileReq& out);
Result<void> FromJson(const util::Json& j, SubdirReq& out);

// The text of a broken "required" rule, in the form every record uses.
std::string RequiredError(std::string_view record, std::string_view member);

}  // namespace pellix::msg
