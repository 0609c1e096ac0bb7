/*
 * Binds JSON members and form fields to request records and builds the JSON payloads of the
 * answers. The JSON decoders first check for an object; then both kinds of decoder chain their
 * reads through one small reader that skips the rest after a failure and hands that failure over
 * at the end. Records are filled in place, so a failed decode can leave earlier members already
 * written.
 */
#include "msg/admin.hpp"

#include "msg/file_req.hpp"

namespace pellix::msg {

namespace {

// Reads members in order and keeps the first failure.
template <class Read>
class Members {
public:
    explicit Members(Read read) : read_(std::move(read)) {}
    template <class T>
    Members& operator()(std::string_view key, T& out) {
        // Once an error is held, later calls in the chain do nothing, so the error reported is
        // that of the earliest bad member in chain order.
        if (!err_) {
            if (auto r = read_(key, out); !r) err_ = r.error();
        }
        return *this;
    }
    Result<void> Done() const {
        if (err_) return Fail(*err_);
        return {};
    }

private:
    Read read_;
    std::optional<Error> err_;
};

auto jsonMembers(const util::Json& j) {
    // The lambda holds j by reference, so the chain has to finish while the caller's value lives;
    // the decoders below end it with Done() in the same expression.
    return Members([&j](std::string_view key, auto& out) { return util::ReadMember(j, key, out); });
}

auto formFields(const Form& f) {
    return Members([&f](std::string_view key, auto& out) { return ReadField(f, key, out); });
}

template <class T>
util::Json arrayOf(const std::vector<T>& list) {
    // Starting from an explicit array makes an empty list come out as [] and not null.
    util::Json a = util::Json::array();
    for (const auto& v : list) a.push_back(model::ToJson(v));
    return a;
}

}  // namespace

Result<void> FromJson(const util::Json& j, LoginReq& out) {
    if (auto r = util::ExpectObject(j, "LoginReq"); !r) return r;
    return jsonMembers(j)("username", out.Username)("password", out.Password).Done();
}

Result<void> FromJson(const util::Json& j, ResetPwdReq& out) {
    if (auto r = util::ExpectObject(j, "ResetPwdReq"); !r) return r;
    return jsonMembers(j)("password", out.Password).Done();
}

// This record has no JSON keys of its own: members match by name, and the
// case-insensitive match lets "query", "pagenum" and "pagesize" serve.
Result<void> FromJson(const util::Json& j, ListUserReq& out) {
    if (auto r = util::ExpectObject(j, "ListUserReq"); !r) return r;
    return jsonMembers(j)("Query", out.Query)("Pagenum", out.Pagenum)("Pagesize", out.Pagesize).Done();
}

Result<void> FromForm(const Form& form, ListUserReq& out) {
    return formFields(form)("query", out.Query)("pagenum", out.Pagenum)("pagesize", out.Pagesize).Done();
}

Result<void> FromJson(const util::Json& j, UpdateSiteReq& out) {
    if (auto r = util::ExpectObject(j, "UpdateSiteReq"); !r) return r;
    return jsonMembers(j)("title", out.Title)("logo", out.Logo)("favicon", out.Favicon)("domain", out.Domain)(
               "notice", out.Notice)("global_sign", out.GlobalSign)("sign_expiration", out.SignExpiration)
        .Done();
}

Result<void> FromJson(const util::Json& j, UpdateDisplayReq& out) {
    if (auto r = util::ExpectObject(j, "UpdateDisplayReq"); !r) return r;
    return jsonMembers(j)("video", out.Video)("picture", out.Picture)("text", out.Text)("audio", out.Audio)
        .Done();
}

// The members a client may send; the hash, salt and stamp never come from a
// request, and neither do the times.
Result<void> FromForm(const Form& form, model::User& out) {
    auto read = formFields(form)("id", out.ID)("username", out.Username)("password", out.Password)(
                    "role", out.Role)("enable", out.Enable)("perm", out.Perm)("login_ip", out.LoginIp)
                    .Done();
    if (!read) return read;
    // Checked after the reads, so a field that does not parse is reported before a missing name.
    // The test looks at the record, not the form: a name already in out passes when the field is
    // absent.
    if (out.Username.empty()) return Fail(RequiredError("User", "Username"));
    return {};
}

util::Json ToJson(const LoginResp& r) {
    util::Json j = util::Json::object();
    j["username"] = r.Username;
    j["token"] = r.Token;
    return j;
}

util::Json ToJson(const ListUserResp& r) {
    util::Json j = util::Json::object();
    j["total"] = r.Total;
    j["pagenum"] = r.Pagenum;
    j["users"] = arrayOf(r.UserList);
    return j;
}

util::Json ToJson(const GetSiteResp& r) {
    util::Json j = util::Json::object();
    j["data"] = arrayOf(r.Data);
    return j;
}

}  // namespace pellix::msg
