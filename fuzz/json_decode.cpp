// Request bodies as every handler decodes them: chosen by Content-Type,
// JSON objects bound to records with case-insensitive member names, and
// form fields (URL-encoded or multipart). A failure is always a text for
// the client.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "msg/decode.hpp"
#include "msg/file_req.hpp"
#include "support/memory_http.hpp"
#include "util/ascii.hpp"

using namespace pellix;
using fuzz::Require;

namespace {

// Uses the first byte to pick a content type and the rest as the body of an in-memory POST, then
// decodes it and passes the result to typed readers. A JSON object goes through member lookup, two
// request records and single-member reads; a form has each field read as three types. Readers may
// refuse a value, but Check aborts if the refusal has no text.
constexpr std::array<std::string_view, 5> kTypes = {
    "application/json", "application/json; charset=utf-8", "application/x-www-form-urlencoded",
    "multipart/form-data; boundary=XyZ", "text/plain"};

template <class T>
void Check(const Result<T>& r, std::string_view body) {
    // Only the error side is looked at; whether a value should have been accepted is not judged
    // here.
    if (!r) Require(!r.error().text.empty(), "a decoding failure says why", body);
}

// The member rule: an exact key wins, otherwise any key equal without regard
// to ASCII case is found.
void CheckMemberLookup(const util::Json& obj) {
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        const std::string& key = it.key();
        // Compares addresses, not values: in {"a":1,"A":1} both members hold 1, and only the
        // pointer shows which one was found.
        Require(util::FindMember(obj, key) == &*it, "an exact key finds its own member", key);
        // Asks only that something is found. With "Ab" and "AB" in one object, the lowered "ab"
        // matches both without regard to case, so no particular member can be demanded.
        const util::Json* folded = util::FindMember(obj, util::AsciiLowered(key));
        Require(folded != nullptr, "a key is found in any ASCII case", key);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    support::MemoryExchange ex("POST", "/file/list?path=%2Fa&n=1", body);
    // The modulo keeps the index within the list: a first byte of 7 gives 7 % 5 = 2, the
    // URL-encoded form.
    ex.request.headers.Set("Content-Type", kTypes[data[0] % kTypes.size()]);
    ex.request.headers.Set("Content-Length", std::to_string(body.size()));

    auto decoded = msg::DecodeByContentType(ex.ctx);
    Check(decoded, body);
    if (!decoded) return 0;
    if (decoded->isJson) {
        const util::Json& j = decoded->json;
        Require(j.is_object(), "a JSON body is an object", body);
        CheckMemberLookup(j);
        msg::ListFileReq list;
        Check(msg::FromJson(j, list), body);
        msg::SubdirReq sub;
        Check(msg::FromJson(j, sub), body);
        // The same "size" member is read as signed and as unsigned, so a negative number or one
        // above the signed 64-bit maximum meets both readers.
        std::int64_t i = 0;
        std::uint64_t u = 0;
        bool b = false;
        util::Time t;
        std::vector<std::string> v;
        Check(util::ReadMember(j, "size", i), body);
        Check(util::ReadMember(j, "size", u), body);
        Check(util::ReadMember(j, "force", b), body);
        Check(util::ReadMember(j, "modified", t), body);
        Check(util::ReadMember(j, "names", v), body);
        (void)util::DumpJson(j);
    } else {
        // The names come from the decoded form itself, so each read is for a field that is
        // present.
        for (const auto& [name, values] : decoded->form.values) {
            std::int64_t i = 0;
            std::uint64_t u = 0;
            bool b = false;
            Check(msg::ReadField(decoded->form, name, i), body);
            Check(msg::ReadField(decoded->form, name, u), body);
            Check(msg::ReadField(decoded->form, name, b), body);
        }
    }
    return 0;
}
