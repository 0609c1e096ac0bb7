#pragma once
// The four stored records, one table each.

#include <cstdint>
#include <string>

#include "util/json.hpp"
#include "util/time.hpp"

namespace pellix::model {

struct User {
    std::uint64_t ID = 0;
    std::string Username;
    std::string Password;    // a clear password, only inside requests
    std::string EncryptPwd;  // never in JSON
    std::int64_t PwdStamp = 0;  // never in JSON
    std::string Salt;           // never in JSON
    std::int64_t Role = 0;      // 1 built-in admin, 3 added, 9 built-in guest
    bool Enable = false;
    std::int64_t Perm = 0;
    std::string LoginIp;
    util::Time LoginTime;
    util::Time UpdatedAt;       // JSON key "modified"

    bool IsSuper() const { return Username == "admin"; }
    // The built-in account that visitors without a token act as.
    bool IsGuest() const { return Role == 9; }
};

struct Storage {
    std::uint64_t ID = 0;
    std::string MountPath;
    std::string Engine;
    std::string Status;
    std::string Extra;
    bool Disabled = false;
    std::string Remark;
    std::string Token;      // never in JSON
    util::Time UpdatedAt;   // JSON key "UpdatedAt"

    const Storage& GetData() const { return *this; }
    void SetData(const Storage& s) { *this = s; }
    void SetStatus(std::string status) { Status = std::move(status); }
};

struct FolderSetting {
    std::uint64_t ID = 0;
    std::string Folder;
    bool Write = false;
    std::string Password;
    std::string Topmd;
    std::string Readme;
};

struct Preference {
    std::string Key;
    std::string Value;
    std::int64_t Term = 0;  // never in JSON; 1 site, 2 display
};

// JSON forms, members in declared order, omitted members left out.
util::Json ToJson(const User& u);
util::Json ToJson(const Storage& s);
util::Json ToJson(const FolderSetting& f);
util::Json ToJson(const Preference& p);

// Decoding from request bodies: absent members keep their value; omitted
// members are never read; a wrong type or a time that is not RFC 3339 fails.
// A decoded User must carry a non-empty username.
Result<void> FromJson(const util::Json& j, User& out);
Result<void> FromJson(const util::Json& j, Storage& out);
Result<void> FromJson(const util::Json& j, FolderSetting& out);
Result<void> FromJson(const util::Json& j, Preference& out);

}  // namespace pellix::model
