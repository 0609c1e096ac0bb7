/*
 * Parses a stored settings text and refuses JSON whose top level is not an object.
 */
#include "storage/extra.hpp"

namespace pellix::storage::detail {

Result<util::Json> parseExtraObject(std::string_view text) {
    Result<util::Json> parsed = util::ParseJson(text);
    if (!parsed) return parsed;
    if (auto r = util::ExpectObject(*parsed, "Extra"); !r) return Fail(r.error());
    return parsed;
}

}  // namespace pellix::storage::detail
