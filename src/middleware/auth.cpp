/*
 * Decides which account a request acts as, then either stores it in the context and runs the rest
 * of the chain, or answers with an error and aborts. The three public handlers differ only in the
 * level they pass to auth. The account is read from the database on each request, so disabling it
 * also stops tokens issued earlier.
 */
#include "middleware/auth.hpp"

#include <cstdint>
#include <string>

#include "jwt/jwt.hpp"
#include "model/db.hpp"
#include "msg/envelope.hpp"

namespace pellix::middleware {
namespace {

enum class Level { Permissive = 0, Enforcing = 1, Strict = 2 };

void refuse(http::Context& ctx, std::int64_t code, std::string text) {
    msg::RespError(ctx, code, Error{std::move(text)});
    ctx.Abort();
}

void admit(http::Context& ctx, model::User user) {
    ctx.Set("identity", std::move(user));
    // Runs the later handlers, so the identity must be stored before this call.
    ctx.Next();
}

void auth(http::Context& ctx, Level level) {
    std::string_view token = ctx.request.Header("Authorization");
    if (token.empty()) {
        if (level != Level::Permissive) return refuse(ctx, 401, "errMustLogin");
        auto guest = model::GetUserByName("guest");
        if (!guest) return refuse(ctx, 401, guest.error().text);
        // A disabled guest gets the same answer as a missing token on an enforcing route: signing
        // in is the way on.
        if (!guest->Enable) return refuse(ctx, 401, "errMustLogin");
        return admit(ctx, std::move(*guest));
    }

    auto claims = jwt::ParseToken(token);
    if (!claims) return refuse(ctx, 401, claims.error().text);
    auto user = model::GetUserByName(claims->Username);
    if (!user) return refuse(ctx, 401, user.error().text);
    // The order matters: a strict route tells a non-admin "no permission"
    // before saying anything about the state of the account.
    if (level == Level::Strict && user->Username != "admin") return refuse(ctx, 403, "no permission");
    if (!user->Enable) return refuse(ctx, 401, "user disabled");
    // Ties a token to the stamp it was issued under: one carrying 3 is refused once the account
    // holds 4.
    if (claims->PwdStamp != user->PwdStamp) return refuse(ctx, 401, "user status changed");
    admit(ctx, std::move(*user));
}

}  // namespace

http::HandlerFunc PermissiveAuth() {
    return [](http::Context& ctx) { auth(ctx, Level::Permissive); };
}

http::HandlerFunc EnforcingAuth() {
    return [](http::Context& ctx) { auth(ctx, Level::Enforcing); };
}

http::HandlerFunc StrictAuth() {
    return [](http::Context& ctx) { auth(ctx, Level::Strict); };
}

std::string SignedInAccount(const http::Context& ctx) {
    const model::User* u = ctx.GetAs<model::User>("identity");
    if (u == nullptr || u->IsGuest()) return {};
    return u->Username;
}

}  // namespace pellix::middleware
