/*
 * Decodes the file requests, which share a required path; two of them also need a password member.
 * The guarded helper runs the path helper first, so a bad or missing path is reported before a
 * missing password.
 */
#include "msg/file_req.hpp"

#include <fmt/format.h>

namespace pellix::msg {

namespace {

Result<void> readRpath(const util::Json& j, std::string_view record, std::string& rpath) {
    if (auto r = util::ExpectObject(j, record); !r) return r;
    if (auto r = util::ReadMember(j, "rpath", rpath); !r) return r;
    // Tested after the read, so in a fresh record an absent path fails just as an empty one does.
    if (rpath.empty()) return Fail(RequiredError(record, "Rpath"));
    return {};
}

Result<void> readGuardedPath(const util::Json& j, std::string_view record, std::string& rpath,
                             std::optional<std::string>& password) {
    if (auto r = readRpath(j, record, rpath); !r) return r;
    if (auto r = util::ReadMember(j, "password", password); !r) return r;
    // Tests presence, not content: an empty string counts as a password, an unset optional does
    // not.
    if (!password) return Fail(RequiredError(record, "Password"));
    return {};
}

}  // namespace

std::string RequiredError(std::string_view record, std::string_view member) {
    return fmt::format("Key: '{}.{}' Error:Field validation for '{}' failed on the 'required' tag", record,
                       member, member);
}

Result<void> FromJson(const util::Json& j, ListFileReq& out) {
    return readGuardedPath(j, "ListFileReq", out.Rpath, out.Password);
}

Result<void> FromJson(const util::Json& j, GetFileReq& out) {
    return readGuardedPath(j, "GetFileReq", out.Rpath, out.Password);
}

Result<void> FromJson(const util::Json& j, SubdirReq& out) { return readRpath(j, "SubdirReq", out.Rpath); }

}  // namespace pellix::msg
