/*
 * Converts the four records to and from JSON by listing each member key by hand. ToJson builds an
 * object one key at a time, turning times into text. FromJson first runs the object check, then
 * passes the keys through a chained Reader that writes straight into the caller's record, so a
 * failed decode can leave that record partly changed. The two directions share key strings only by
 * convention, so a renamed key must be changed in both.
 */
#include "model/records.hpp"

namespace pellix::model {

using util::Json;
using util::ReadMember;

namespace {

// Reads members in order and stops at the first failure.
class Reader {
public:
    explicit Reader(const Json& j) : j_(j) {}
    // Returns itself so calls chain left to right. Once an error is stored, later calls in the
    // chain do nothing: if "role" fails in a User, "id", "username" and "password" have already
    // been handled, while "enable" and the rest are not looked at.
    template <class T>
    Reader& operator()(std::string_view key, T& out) {
        if (ok()) {
            if (auto r = ReadMember(j_, key, out); !r) err_ = r.error();
        }
        return *this;
    }
    bool ok() const { return !err_.has_value(); }
    Result<void> Done() const {
        if (err_) return Fail(*err_);
        return {};
    }

private:
    // Held by reference, so the JSON value must outlive the Reader; here both last only for one
    // FromJson call.
    const Json& j_;
    std::optional<Error> err_;
};

}  // namespace

Json ToJson(const User& u) {
    Json j = Json::object();
    j["id"] = u.ID;
    j["username"] = u.Username;
    j["password"] = u.Password;
    j["role"] = u.Role;
    j["enable"] = u.Enable;
    j["perm"] = u.Perm;
    j["login_ip"] = u.LoginIp;
    j["login_time"] = util::FormatRFC3339(u.LoginTime);
    j["modified"] = util::FormatRFC3339(u.UpdatedAt);
    return j;
}

Json ToJson(const Storage& s) {
    Json j = Json::object();
    j["id"] = s.ID;
    j["mount_path"] = s.MountPath;
    j["engine"] = s.Engine;
    j["status"] = s.Status;
    j["extra"] = s.Extra;
    j["disabled"] = s.Disabled;
    j["remark"] = s.Remark;
    j["UpdatedAt"] = util::FormatRFC3339(s.UpdatedAt);
    return j;
}

Json ToJson(const FolderSetting& f) {
    Json j = Json::object();
    j["id"] = f.ID;
    j["folder"] = f.Folder;
    j["write"] = f.Write;
    j["password"] = f.Password;
    j["topmd"] = f.Topmd;
    j["readme"] = f.Readme;
    return j;
}

Json ToJson(const Preference& p) {
    Json j = Json::object();
    j["key"] = p.Key;
    j["value"] = p.Value;
    return j;
}

Result<void> FromJson(const Json& j, User& out) {
    if (auto r = util::ExpectObject(j, "User"); !r) return r;
    Reader read(j);
    read("id", out.ID)("username", out.Username)("password", out.Password)("role", out.Role)(
        "enable", out.Enable)("perm", out.Perm)("login_ip", out.LoginIp)("login_time", out.LoginTime)(
        "modified", out.UpdatedAt);
    // A decoding error is returned ahead of the username check, so a wrong type is not reported as
    // a missing name.
    if (!read.ok()) return read.Done();
    // Tests the resulting record, not the presence of the key: a body without "username" passes if
    // out already held a name, while an explicit empty string fails.
    if (out.Username.empty()) {
        return Fail("Key: 'User.Username' Error:Field validation for 'Username' failed on the 'required' tag");
    }
    return {};
}

Result<void> FromJson(const Json& j, Storage& out) {
    if (auto r = util::ExpectObject(j, "Storage"); !r) return r;
    Reader read(j);
    read("id", out.ID)("mount_path", out.MountPath)("engine", out.Engine)("status", out.Status)(
        "extra", out.Extra)("disabled", out.Disabled)("remark", out.Remark)("UpdatedAt", out.UpdatedAt);
    // No member is required here, so an empty object succeeds and leaves out as it was.
    return read.Done();
}

Result<void> FromJson(const Json& j, FolderSetting& out) {
    if (auto r = util::ExpectObject(j, "FolderSetting"); !r) return r;
    Reader read(j);
    read("id", out.ID)("folder", out.Folder)("write", out.Write)("password", out.Password)(
        "topmd", out.Topmd)("readme", out.Readme);
    return read.Done();
}

Result<void> FromJson(const Json& j, Preference& out) {
    if (auto r = util::ExpectObject(j, "Preference"); !r) return r;
    Reader read(j);
    read("key", out.Key)("value", out.Value);
    return read.Done();
}

}  // namespace pellix::model
