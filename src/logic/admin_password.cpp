#include "logic/admin_password.hpp"

#include "model/db.hpp"
#include "logic/users.hpp"
#include "logic/verified_credentials.hpp"
#include "util/time.hpp"

namespace pellix::logic {

Result<void> ResetAdminPassword(std::string_view password) {
    if (password.empty()) return Fail("the password cannot be empty");
    if (auto created = checkDefaultUser(); !created) return created;
    auto found = model::GetUserByName("admin");
    if (!found) return Fail(found.error());
    model::User& admin = *found;
    if (admin.ID == 0) return Fail("there is no built-in administrator \"admin\"");

    auto enc = encryptPassword(password);
    if (!enc) return Fail(enc.error());
    admin.Salt = std::move(enc->Salt);
    admin.EncryptPwd = std::move(enc->EncryptPwd);
    const std::int64_t now = util::Now().UnixNano();
    // Tokens carry the stamp: it must differ from every earlier one.
    admin.PwdStamp = now > admin.PwdStamp ? now : admin.PwdStamp + 1;
    // Only these three: a server running beside this command may change the
    // account's other columns (a sign-in records its address) meanwhile.
    Result<void> saved = model::SaveColumns(admin, {"salt", "encrypt_pwd", "pwd_stamp"});
    verifiedCredentials().Invalidate();
    return saved;
}

}  // namespace pellix::logic
