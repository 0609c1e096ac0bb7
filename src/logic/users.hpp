#pragma once
// Accounts: the built-in administrator and guest, salted password hashes,
// the password stamp that ends older sign-ins, and the administration of
// accounts.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "logic/sign_in_throttle.hpp"
#include "model/records.hpp"
#include "util/result.hpp"

namespace pellix::logic {

inline constexpr const char* kErrAuthAccount = "errAuthAccount";
inline constexpr const char* kErrUsernameExist = "username already exist";
inline constexpr const char* kErrSuperCannotDisable = "super user cannot be disabled";
inline constexpr const char* kErrDefaultCannotDelete = "default user cannot be deleted";
inline constexpr const char* kErrSuperKeepsIdentity = "super user keeps its name and stays enabled";
inline constexpr const char* kErrUserDisabled = "user disabled";
inline constexpr const char* kErrEmptyPassword = "password must not be empty";
inline constexpr const char* kErrTooManySignIns = "too many failed sign-ins, try again later";

// Used when [secure] admin_password is absent from config.ini.
inline constexpr std::string_view kDefaultAdminPassword = "804937";

struct AuthResult {
    model::User Account;  // as read for the sign-in
    std::string Token;
};

// Why a sign-in was refused, beside the text the client reads.
enum class SignInRefusal {
    Credentials,  // unknown account or wrong password: kErrAuthAccount
    Disabled,     // the right password of a disabled account: kErrUserDisabled
    Throttled,    // too many failures lately: kErrTooManySignIns, see retryAfter
    Failed,       // the server's own failure (the database's text)
};
struct SignInError : Error {
    SignInRefusal kind = SignInRefusal::Failed;
    std::chrono::seconds retryAfter{0};  // with Throttled: at least 1
};
template <class T>
using SignInResult = std::expected<T, SignInError>;

// Sign-in by name and password from the client at clientIP. A disabled
// account with the right password is refused with "user disabled"; an empty
// password never signs in. Records the sign-in's address and time, and
// nothing else, in the account; a password stored in an older form is
// stored again as Argon2id. Attempts are held back by throttle (the
// process's GuessThrottles::signIns).
SignInResult<AuthResult> Auth(SignInThrottle& throttle, std::string_view username, std::string_view password,
                              std::string_view clientIP);
// Auth without a login token, for clients that send their password with
// every request (WebDAV): the account as read for the sign-in.
SignInResult<model::User> SignIn(SignInThrottle& throttle, std::string_view username, std::string_view password,
                                 std::string_view clientIP);

// New, non-empty password for account (the one signed in); the stamp stays,
// so the token used for the reset keeps working. Writes salt and hash only.
Result<void> ResetPwd(const model::User& account, std::string_view password);

struct UserPage {
    std::int64_t Total = 0;
    std::int64_t Pagenum = 0;
    std::vector<model::User> Users;
};
Result<UserPage> ListUser(std::string_view query, std::int64_t pagenum, std::int64_t pagesize);

// Each uses only the fields its callers decode from a request: EnableUser
// ID and Enable; AddUser Username, Password (not empty), Enable, Perm; UpdateUser ID,
// Username, Password, Enable, Perm; DeleteUser ID. Updates write only the
// columns they change. The built-in administrator keeps its name and stays
// enabled: UpdateUser refuses a request that asks otherwise.
Result<void> EnableUser(const model::User& u);
Result<void> AddUser(const model::User& u);
Result<void> UpdateUser(const model::User& u);
Result<void> DeleteUser(const model::User& u);

// Within logic.

// Creates the two built-in accounts when there is no account at all.
Result<void> checkDefaultUser();

struct EncryptedPassword {
    std::string Salt;        // empty: the hash carries its own
    std::string EncryptPwd;  // an Argon2id PHC string (util/password_hash)
};
// The stored form of a new password.
Result<EncryptedPassword> encryptPassword(std::string_view password);

// How a password compares with an account's stored hash. Accounts stored
// before Argon2id hold MD5(password + salt) in lower-case hex with a
// 16-character salt: still accepted, as Outdated.
enum class PasswordCheck { Wrong, Right, Outdated };
PasswordCheck checkPassword(const model::User& u, std::string_view password);

// The initial administrator password: [secure] admin_password, else the
// default.
std::string initialAdminPassword();

}  // namespace pellix::logic
