// Sign-in, the menu, one's own account, and the administration of accounts.

#include "api/handle.hpp"
#include "api/routes.hpp"
#include "conf/menu.hpp"
#include "http/client_address.hpp"
#include "logic/users.hpp"
#include "model/db.hpp"
#include "msg/admin.hpp"

namespace pellix::api {

namespace {

// Every route here sits behind an access check that sets the account; its
// absence means the route was registered without one.
std::expected<model::User, Refusal> identity(const http::Context& c) {
    if (const model::User* u = Identity(c)) return *u;
    return Refuse(401, Error{"errMustLogin"});
}

void listUser(http::Context& c) {
    Handle<msg::ListUserReq, Decoding::ByContentType>(c, [](msg::ListUserReq& r) -> Outcome {
        auto page = logic::ListUser(r.Query, r.Pagenum, r.Pagesize);
        if (!page) return Refuse(500, page.error());
        return ToData(msg::ListUserResp{page->Total, page->Pagenum, std::move(page->Users)});
    });
}

void enableUser(http::Context& c) {
    Handle<model::User, Decoding::ByContentType>(c, [](model::User& u) { return logic::EnableUser(u); });
}

void addUser(http::Context& c) {
    Handle<model::User>(c, [](model::User& u) { return logic::AddUser(u); });
}

void updateUser(http::Context& c) {
    Handle<model::User>(c, [](model::User& u) { return logic::UpdateUser(u); });
}

void deleteUser(http::Context& c) {
    Handle<model::User>(c, [](model::User& u) { return logic::DeleteUser(u); });
}

}  // namespace

http::HandlerFunc UserLogin(logic::SignInThrottle& throttle) {
    return [&throttle](http::Context& c) {
        Handle<msg::LoginReq>(c, [&](msg::LoginReq& r) -> Outcome {
            auto signedIn = logic::Auth(throttle, r.Username, r.Password, http::SignInAddress(c.request));
            if (!signedIn) {
                const logic::SignInError& e = signedIn.error();
                if (e.kind == logic::SignInRefusal::Throttled) return RefuseTooMany(e, e.retryAfter);
                return Refuse(400, e);
            }
            msg::LoginResp answer{signedIn->Account.Username, std::move(signedIn->Token)};
            // From here on the request is the account's (the access log names it).
            c.Set("identity", std::move(signedIn->Account));
            return ToData(answer);
        });
    };
}

// The role plays no part: only the name "admin" sees the whole menu.
void GetMenu(http::Context& c) {
    Handle(c, [&c]() -> Outcome {
        auto user = identity(c);
        if (!user) return std::unexpected(user.error());
        return ToData(user->IsSuper() ? conf::MenuList() : conf::NonAdminMenuList());
    });
}

void AboutUser(http::Context& c) {
    Handle(c, [&c]() -> Outcome {
        auto user = identity(c);
        if (!user) return std::unexpected(user.error());
        return ToData(*user);
    });
}

void ResetPwd(http::Context& c) {
    Handle<msg::ResetPwdReq>(c, [&c](msg::ResetPwdReq& r) -> Outcome {
        auto user = identity(c);
        if (!user) return std::unexpected(user.error());
        return ToOutcome(logic::ResetPwd(*user, r.Password));
    });
}

void AddRouterUser(http::RouterGroup group) {
    group.POST("/list", {listUser});
    group.POST("/enable", {enableUser});
    group.POST("/add", {addUser});
    group.POST("/update", {updateUser});
    group.POST("/delete", {deleteUser});
}

}  // namespace pellix::api
