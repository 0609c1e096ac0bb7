#pragma once
// Folder passwords at rest: stored as Argon2id hashes (util/password_hash)
// like account passwords, while visitors keep sending the password itself.

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace pellix::logic {

// Whether sent opens a folder whose setting stores stored (never empty: an
// empty password is no password). A clear password stored by an earlier
// version (not yet hashed again) is compared as it stands. A right password
// is remembered for the stored hash, so a visitor's repeated listings and
// downloads pay for one hash; an empty one is refused without a hash.
bool FolderPasswordMatches(std::string_view stored, std::string_view sent);

// What to store for the password an administrator sent in a setting: ""
// for none; the stored value itself when sent is that value (the answers
// show the hash, and a client that edits another member sends it back); a
// new hash otherwise.
Result<std::string> FolderPasswordToStore(std::string_view sent, std::string_view stored);

// Within logic: hashes every folder password still stored in the clear (by
// an earlier version); at start-up.
Result<void> hashClearFolderPasswords();

}  // namespace pellix::logic
