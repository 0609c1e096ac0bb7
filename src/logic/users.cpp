#include "logic/users.hpp"

#include <limits>
#include <vector>

#include "conf/conf.hpp"
#include "jwt/jwt.hpp"
#include <openssl/crypto.h>

#include "logic/sign_in_throttle.hpp"
#include "logic/verified_credentials.hpp"
#include "log/log.hpp"
#include "model/db.hpp"
#include "util/digest.hpp"
#include "util/escape.hpp"
#include "util/password_hash.hpp"
#include "util/time.hpp"

namespace pellix::logic {
namespace {

constexpr std::int64_t kRoleAdmin = 1;
constexpr std::int64_t kRoleAdded = 3;
constexpr std::int64_t kRoleGuest = 9;
constexpr std::size_t kLegacyHashLength = 32;

// A new stamp must differ from the old one, or tokens issued before the
// change would stay valid.
std::int64_t nextStamp(std::int64_t previous) {
    std::int64_t now = util::Now().UnixNano();
    return now == previous ? now + 1 : now;
}

// pagesize × (pagenum − 1), saturated: both come straight from a request.
std::int64_t pageOffset(std::int64_t pagenum, std::int64_t pagesize) {
    std::int64_t prev = 0, offset = 0;
    if (__builtin_sub_overflow(pagenum, 1, &prev)) prev = std::numeric_limits<std::int64_t>::min();
    if (__builtin_mul_overflow(pagesize, prev, &offset)) {
        bool negative = (pagesize < 0) != (prev < 0);
        offset = negative ? std::numeric_limits<std::int64_t>::min()
                          : std::numeric_limits<std::int64_t>::max();
    }
    return offset;
}

// Entries of the sign-in cache hold accounts as they were read: every
// change to an account ends them.
template <class R>
R accountsChanged(R result) {
    verifiedCredentials().Invalidate();
    return result;
}

}  // namespace

Result<EncryptedPassword> encryptPassword(std::string_view password) {
    std::string hash = util::HashPassword(password);
    if (hash.empty()) return Fail("the password could not be hashed");
    return EncryptedPassword{"", std::move(hash)};
}

PasswordCheck checkPassword(const model::User& u, std::string_view password) {
    if (util::IsArgon2idHash(u.EncryptPwd)) {
        if (!util::VerifyPassword(u.EncryptPwd, password)) return PasswordCheck::Wrong;
        return util::NeedsRehash(u.EncryptPwd) ? PasswordCheck::Outdated : PasswordCheck::Right;
    }
    // The guest account has no hash at all: nothing matches it.
    if (u.EncryptPwd.size() != kLegacyHashLength) return PasswordCheck::Wrong;
    std::string salted(password);
    salted += u.Salt;
    const std::string md5 = util::ToMD5(salted);
    return CRYPTO_memcmp(md5.data(), u.EncryptPwd.data(), md5.size()) == 0 ? PasswordCheck::Outdated
                                                                            : PasswordCheck::Wrong;
}

std::string initialAdminPassword() {
    auto configured = conf::OptionalSetting("secure", "admin_password");
    if (configured && !configured->empty()) return *configured;
    return std::string(kDefaultAdminPassword);
}

Result<void> checkDefaultUser() {
    auto count = model::CountUser();
    if (!count) return Fail(count.error());
    if (*count > 0) return {};

    model::User admin;
    admin.Username = "admin";
    admin.Role = kRoleAdmin;
    admin.Enable = true;
    auto enc = encryptPassword(initialAdminPassword());
    if (!enc) return Fail(enc.error());
    admin.Salt = std::move(enc->Salt);
    admin.EncryptPwd = std::move(enc->EncryptPwd);
    admin.PwdStamp = util::Now().UnixNano();

    model::User guest;
    guest.Username = "guest";
    guest.Role = kRoleGuest;

    std::vector<model::User> users{std::move(admin), std::move(guest)};
    // Start-up says where to sign in (it knows the address); a reset from
    // the command line replaces the initial password at once.
    return accountsChanged(model::Insert(users));
}

namespace {

// The sign-in's address and time, stored; the sign-in stands even when they
// can't be.
void recordSignIn(model::User& u) {
    if (auto saved = model::SaveColumns(u, {"login_ip", "login_time"}); !saved) {
        log::Sugar().error("sign-in of {}: address and time not recorded: {}", util::EscapeForDisplay(u.Username),
                           saved.error().text);
    }
}

// An account whose password is stored in an older form (or with older
// costs) gets its hash made again now that the password is known. Only the
// hash the sign-in verified is replaced: a password changed meanwhile stays.
void upgradeHash(model::User& u, std::string_view password) {
    auto enc = encryptPassword(password);
    if (!enc) return;
    auto replaced = model::ReplacePasswordHash(u.ID, u.Salt, u.EncryptPwd, enc->Salt, enc->EncryptPwd);
    if (!replaced) {
        log::Sugar().error("sign-in of {}: password hash not upgraded: {}", util::EscapeForDisplay(u.Username),
                           replaced.error().text);
        return;
    }
    if (*replaced) {
        u.Salt = std::move(enc->Salt);
        u.EncryptPwd = std::move(enc->EncryptPwd);
    }
}

SignInError refusal(SignInRefusal kind, Error error) {
    SignInError e;
    static_cast<Error&>(e) = std::move(error);
    e.kind = kind;
    return e;
}

// The account of name and password as the database has it, with the
// sign-in's address and time recorded. The remembered sign-ins may vouch
// for the password (the WebDAV path): its hash is then not computed again.
SignInResult<model::User> verifySignIn(std::string_view username, std::string_view password,
                                       std::string_view clientIP, const util::Time& now, bool mayVouch) {
    auto found = model::GetUserByName(std::string(username));
    if (!found) return std::unexpected(refusal(SignInRefusal::Failed, found.error()));
    model::User& u = *found;
    // Every account has a password; one stored empty in older versions
    // does not open it.
    if (u.ID == 0 || password.empty()) return std::unexpected(refusal(SignInRefusal::Credentials, {kErrAuthAccount}));
    if (!(mayVouch && verifiedCredentials().Vouches(username, password, u))) {
        const PasswordCheck check = checkPassword(u, password);
        if (check == PasswordCheck::Wrong) {
            return std::unexpected(refusal(SignInRefusal::Credentials, {kErrAuthAccount}));
        }
        if (check == PasswordCheck::Outdated) upgradeHash(u, password);
    }
    if (!u.Enable) return std::unexpected(refusal(SignInRefusal::Disabled, {kErrUserDisabled}));

    // Clients that sign in with every request (WebDAV) would make each
    // request a database write, and writes queue behind one another. The
    // record stays right to the second: a sign-in from the address already
    // recorded, within the second already recorded, writes nothing.
    if (u.LoginIp != clientIP || u.LoginTime.unixSeconds != now.unixSeconds) {
        u.LoginIp = std::string(clientIP);
        u.LoginTime = now;
        recordSignIn(u);
    }
    return std::move(u);
}

// verify() behind the throttle of guesses: refused at once while the
// address (or the account, for an address that has failed) must wait.
template <class Verify>
SignInResult<model::User> throttled(SignInThrottle& throttle, std::string_view username, std::string_view clientIP,
                                    Verify&& verify) {
    auto admitted = throttle.Admit(clientIP, username, SignInThrottle::Clock::now());
    if (!admitted) {
        SignInError e = refusal(SignInRefusal::Throttled, {kErrTooManySignIns});
        // Whole seconds, rounded up: a client that waits as told is let in.
        e.retryAfter = std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(admitted.error()));
        return std::unexpected(std::move(e));
    }
    SignInResult<model::User> u = verify();
    using Outcome = SignInThrottle::Outcome;
    const Outcome outcome = u                                           ? Outcome::Succeeded
                            : u.error().kind == SignInRefusal::Failed ? Outcome::Undecided
                                                                        : Outcome::Failed;
    throttle.Settle(clientIP, username, *admitted, outcome, SignInThrottle::Clock::now());
    return u;
}

}  // namespace

SignInResult<model::User> SignIn(SignInThrottle& throttle, std::string_view username, std::string_view password,
                                 std::string_view clientIP) {
    VerifiedCredentials& cache = verifiedCredentials();
    // The zone is looked up only for a record that is written.
    const util::Time instant = util::NowUTC();
    const VerifiedCredentials::Clock::time_point at = VerifiedCredentials::Clock::now();
    if (auto hit = cache.Find(username, password, clientIP, instant, at)) {
        if (hit->recordDue) {
            hit->account.LoginTime = util::LocalTime(instant.unixSeconds, instant.nanos);
            recordSignIn(hit->account);
        }
        return std::move(hit->account);
    }
    // Taken before the account is read: a change that lands meanwhile makes
    // the entry stale at once.
    const std::uint64_t generation = cache.Generation();
    auto u = throttled(throttle, username, clientIP, [&] {
        return verifySignIn(username, password, clientIP, util::LocalTime(instant.unixSeconds, instant.nanos), true);
    });
    if (u) cache.Remember(username, password, *u, generation, at);
    return u;
}

SignInResult<AuthResult> Auth(SignInThrottle& throttle, std::string_view username, std::string_view password,
                              std::string_view clientIP) {
    // Checked against the database every time. Its record of address and
    // time goes past the remembered sign-ins, which would otherwise skip the
    // record of a WebDAV sign-in that follows from the address before; a
    // refused attempt records nothing and leaves them.
    auto u = throttled(throttle, username, clientIP,
                       [&] { return verifySignIn(username, password, clientIP, util::Now(), false); });
    if (!u) return std::unexpected(std::move(u.error()));
    verifiedCredentials().Invalidate();
    auto token = jwt::GenToken(u->Username, u->PwdStamp);
    if (!token) return std::unexpected(refusal(SignInRefusal::Failed, token.error()));
    return AuthResult{std::move(*u), std::move(*token)};
}

Result<void> ResetPwd(const model::User& account, std::string_view password) {
    if (password.empty()) return Fail(kErrEmptyPassword);
    model::User u = account;
    auto enc = encryptPassword(password);
    if (!enc) return Fail(enc.error());
    u.Salt = std::move(enc->Salt);
    u.EncryptPwd = std::move(enc->EncryptPwd);
    return accountsChanged(model::SaveColumns(u, {"salt", "encrypt_pwd"}));
}

Result<UserPage> ListUser(std::string_view query, std::int64_t pagenum, std::int64_t pagesize) {
    std::string q(query);
    auto total = model::CountUserBySearch(q);
    if (!total) return Fail(total.error());
    auto users = model::GeUserListBySearch(q, pagesize, pageOffset(pagenum, pagesize));
    if (!users) return Fail(users.error());
    return UserPage{*total, pagenum, std::move(*users)};
}

Result<void> EnableUser(const model::User& u) {
    auto current = model::GetUser(u.ID);
    if (!current) return Fail(current.error());
    if (current->Role == kRoleAdmin) return Fail(kErrSuperCannotDisable);
    if (current->Enable == u.Enable) return {};
    current->Enable = u.Enable;
    return accountsChanged(model::SaveColumns(*current, {"enable"}));
}

Result<void> AddUser(const model::User& u) {
    auto existing = model::GetUserByName(u.Username);
    if (!existing) return Fail(existing.error());
    if (existing->ID != 0) return Fail(kErrUsernameExist);
    // As at every change of a password: an account without one would open
    // to an empty password (or to a sign-in sending none).
    if (u.Password.empty()) return Fail(kErrEmptyPassword);

    auto enc = encryptPassword(u.Password);
    if (!enc) return Fail(enc.error());
    model::User added;
    added.Username = u.Username;
    added.EncryptPwd = std::move(enc->EncryptPwd);
    added.Salt = std::move(enc->Salt);
    added.PwdStamp = util::Now().UnixNano();
    added.Role = kRoleAdded;
    added.Enable = u.Enable;
    added.Perm = u.Perm;
    return accountsChanged(model::Insert(added));
}

Result<void> UpdateUser(const model::User& u) {
    auto found = model::GetUser(u.ID);
    if (!found) return Fail(found.error());
    model::User& current = *found;
    if (current.Role == kRoleAdmin && (u.Username != current.Username || !u.Enable)) {
        return Fail(kErrSuperKeepsIdentity);
    }
    std::vector<std::string_view> changed;

    if (u.Username != current.Username) {
        auto other = model::GetUserByName(u.Username);
        if (!other) return Fail(other.error());
        if (other->ID != 0) return Fail(kErrUsernameExist);
        current.Username = u.Username;
        changed.push_back("username");
    }
    if (!u.Password.empty() && checkPassword(current, u.Password) == PasswordCheck::Wrong) {
        auto enc = encryptPassword(u.Password);
        if (!enc) return Fail(enc.error());
        current.Salt = std::move(enc->Salt);
        current.EncryptPwd = std::move(enc->EncryptPwd);
        current.PwdStamp = nextStamp(current.PwdStamp);
        changed.insert(changed.end(), {"salt", "encrypt_pwd", "pwd_stamp"});
    }
    if (u.Enable != current.Enable) {
        current.Enable = u.Enable;
        changed.push_back("enable");
    }
    if (u.Perm != current.Perm) {
        current.Perm = u.Perm;
        changed.push_back("perm");
    }
    return accountsChanged(model::SaveColumns(current, changed));
}

Result<void> DeleteUser(const model::User& u) {
    auto current = model::GetUser(u.ID);
    if (!current) return Fail(current.error());
    if (current->Role != kRoleAdded) return Fail(kErrDefaultCannotDelete);
    return accountsChanged(model::DeleteUser(u.ID));
}

}  // namespace pellix::logic
