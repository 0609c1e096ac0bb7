// The access level docs/api.md gives each JSON endpoint, against the running
// server: without a token and with an ordinary account's, every endpoint is
// refused or let through exactly as its entry says.

#include <fstream>
#include <string>

#include "api_e2e.hpp"
#include "support/api_reference.hpp"

namespace pellix::e2e {
namespace {

class ApiReferenceE2E : public ApiE2E {};

// Whether the access check refused the call (the handler, reached, may
// still refuse an empty request for reasons of its own).
bool refusedBeforeTheHandler(const json& envelope, int code, const std::string& text) {
    return envelope["code"] == code && envelope["msg"] == text;
}

TEST_F(ApiReferenceE2E, EveryEndpointIsGuardedAsItsEntrySays) {
    std::ifstream doc(support::ApiReferencePath());
    ASSERT_TRUE(doc.is_open()) << support::ApiReferencePath();
    const std::string bob = addAccount("bob", "bobs-password");

    for (const support::ApiEntry& e : support::ReadApiReference(doc)) {
        const bool isJson = e.path == "/preference" || e.path.starts_with("/file/") || e.path.starts_with("/admin/");
        EXPECT_EQ(isJson, !e.access.empty()) << e.method << " " << e.path << ": JSON endpoints, and only they, state access";
        if (e.access.empty()) continue;
        const std::string what = e.method + " " + e.path + " (" + e.access + ")";
        // Empty requests: nothing an ordinary account may do changes anything
        // with them, and the administrator's endpoints refuse it first.
        const std::string body = e.method == "POST" ? "{}" : "";
        const json anonymous = call(e.method, e.path, "", body);
        const json ordinary = call(e.method, e.path, bob, body);

        const bool needsToken = e.access != "public";  // the guest account is disabled
        EXPECT_EQ(refusedBeforeTheHandler(anonymous, 401, "errMustLogin"), needsToken) << what << anonymous.dump();
        EXPECT_EQ(refusedBeforeTheHandler(ordinary, 403, "no permission"), e.access == "administrator")
            << what << ordinary.dump();
        EXPECT_NE(ordinary["code"], 401) << what << ordinary.dump();
    }
}

}  // namespace
}  // namespace pellix::e2e
