#pragma once
// The process-wide database: a pool of SQLite connections over one file in
// WAL mode. Every operation takes a connection for its own duration; every
// write is its own transaction.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.hpp"
#include "util/result.hpp"

namespace pellix::model {

struct DatabaseConfig {
    std::string user, password, dbname, host;
    std::int64_t port = 0;
};

// Opens (creating the directory and file) and creates or extends the tables.
// Fails only when the database cannot be opened.
Result<void> InitDb(const DatabaseConfig& cfg);
// Opens a database at an exact path, for tests and tools.
Result<void> OpenDb(const std::string& path);
void CloseDb();

inline constexpr const char* kRecordNotFound = "record not found";

// Lookups.
Result<std::vector<FolderSetting>> GetAllFolderSetting();
Result<FolderSetting> GetFolderSetting(std::uint64_t id);
Result<FolderSetting> GetFolderSettingByFolder(const std::string& folder);  // ID 0 when none
Result<std::vector<Preference>> GetAllPreference();
Result<std::vector<Preference>> GetPreferenceByTerm(std::int64_t term);
Result<void> UpdatePreference(const std::string& key, const std::string& value);
Result<Storage> GetStorage(std::uint64_t id);
Result<std::vector<Storage>> GetAllStorage();
Result<std::vector<Storage>> GetAllEnableStorage();
Result<std::vector<User>> GeUserListBySearch(const std::string& query, std::int64_t limit, std::int64_t offset);
Result<std::int64_t> CountUser();
Result<std::int64_t> CountUserBySearch(const std::string& query);
Result<User> GetUser(std::uint64_t id);
Result<User> GetUserByName(const std::string& username);  // ID 0 when none

// Writes. Insert assigns the id when it is 0 and writes it back; Save
// overwrites every column of the row with that id (inserting when missing);
// delete of a missing row is no error. UpdatedAt is stamped on insert/save.
Result<void> Insert(User& u);
Result<void> Insert(std::vector<User>& users);
Result<void> Save(User& u);
Result<void> DeleteUser(std::uint64_t id);
Result<void> Insert(Storage& s);
Result<void> Save(Storage& s);
Result<void> DeleteStorage(std::uint64_t id);
Result<void> Insert(FolderSetting& f);
Result<void> Save(FolderSetting& f);
Result<void> DeleteFolderSetting(std::uint64_t id);
// Moves on with every write of folder settings and every opening or closing
// of the database, so a copy of the settings read at one version is current
// exactly while the version stays.
std::uint64_t FolderSettingsVersion();
Result<void> Insert(std::vector<Preference>& prefs);

// Column-wise saves: only the named columns (and updated_at where the table
// has it) of the row with the record's id change, in one statement, so that
// a concurrent change of the other columns is never undone. No row with that
// id is "record not found"; nothing is inserted.
Result<void> SaveColumns(User& u, const std::vector<std::string_view>& columns);
Result<void> SaveColumns(Storage& s, const std::vector<std::string_view>& columns);

// Replaces the salt and hash of the user with that id only while they still
// are oldSalt and oldHash (no other change of the row); whether it did.
Result<bool> ReplacePasswordHash(std::uint64_t id, std::string_view oldSalt, std::string_view oldHash,
                                 std::string_view newSalt, std::string_view newHash);

}  // namespace pellix::model
