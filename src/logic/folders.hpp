#pragma once
// Folder settings: an access password guarding a folder and everything
// below it, and the header and readme texts shown with its listing.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "logic/sign_in_throttle.hpp"
#include "model/records.hpp"
#include "util/result.hpp"

namespace pellix::logic {

inline constexpr const char* kErrAccessPwd = "errAccessPwd";
inline constexpr const char* kErrTooManyFolderPasswords = "too many wrong folder passwords, try again later";

struct FolderAccess {
    bool forbidden = false;
    // With forbidden: "errAccessPwd", or kErrTooManyFolderPasswords with
    // retryAfter. Without: a failed read of the settings.
    std::optional<Error> error;
    // Set when the password was not even checked: the address (or the
    // folder, for an address that has failed too) must wait this long, at
    // least a second.
    std::optional<std::chrono::seconds> retryAfter;
};

// Folders are compared in standard form ("/a/b"), whatever form a setting
// was saved in. A path is judged as asked and, where a link of a local
// storage leads elsewhere in that storage, also as the folder it reaches
// (see link_target.hpp): a link into a guarded folder is guarded as well.

// Whether account (null: nobody signed in) may open path with password. The
// governing setting is the one of the path or of its nearest ancestor with
// a non-empty password; where the path leads elsewhere, the one there must
// pass too. The account "admin" passes everywhere.
FolderAccess IsFolderForbidden(const model::User* account, std::string_view path, std::string_view password);

// IsFolderForbidden for a password a client sent from address (as
// http::SignInAddress gives it), behind throttle (the process's
// GuessThrottles::folderPasswords): a wrong one counts as a failure of the
// address and of the folders that guard the path; while either must wait,
// the attempt is refused at once, its password unchecked. An address that
// has not failed is never held back by a folder's count, so guessing cannot
// lock a folder's visitors out. An empty password is no guess (the client
// asks whether it needs one): checked as ever, never counted or held back.
FolderAccess CheckFolderPassword(SignInThrottle& throttle, const model::User* account, std::string_view path,
                                 std::string_view password, std::string_view address);

// Whether path lies at or below a folder with a password: its files are
// served only through signed links. True when the settings can't be read.
bool IsBelowProtectedFolder(std::string_view path);

// The settings that guard the files of path, as download links are signed
// with them: whether there are any, and a text naming each (its id, folder
// and password), which changes whenever one of them is changed, removed or
// replaced. Empty for an unguarded path.
struct FolderGuard {
    bool guarded = false;
    std::string stamp;
};
Result<FolderGuard> GuardOf(std::string_view path);

// The setting of the folder at path; ID 0 when there is none.
Result<model::FolderSetting> FolderSettingOf(std::string_view path);

// Stores a new setting; its id is the one the database assigns. Its
// password is stored as a hash (logic/folder_password).
Result<void> AddFolderSetting(model::FolderSetting f);
// Replaces the stored setting with f.ID whole (the folder as given; the
// password as FolderPasswordToStore says).
Result<void> UpdateFolderSetting(const model::FolderSetting& f);
Result<void> DeleteFolderSetting(std::uint64_t id);

}  // namespace pellix::logic
