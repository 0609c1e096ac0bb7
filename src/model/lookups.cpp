/*
 * Implements the queries and writes for folder settings, preferences, storages and users, mostly
 * as thin calls to the shared templates in detail. Folder settings differ from the rest: their
 * writes go through a wrapper that moves a version counter, by which holders of a copy learn that
 * it is stale. The user functions add name search with paging, and a password hash replacement
 * that takes effect only if the old hash is still stored.
 */
#include "model/db.hpp"
#include "model/tables.hpp"

namespace pellix::model {

using detail::selectAll;
using detail::selectById;
using detail::selectFirstBy;
using detail::selectWhere;

// ---- folder settings ----

Result<std::vector<FolderSetting>> GetAllFolderSetting() { return selectAll<FolderSetting>(); }

Result<FolderSetting> GetFolderSetting(std::uint64_t id) {
    return selectById<FolderSetting>(id, kRecordNotFound);
}

// Unlike the lookup by id, no match is not an error here: the caller must check for ID 0.
Result<FolderSetting> GetFolderSettingByFolder(const std::string& folder) {
    return selectFirstBy<FolderSetting>("folder", folder);
}

namespace {

// Moved after the write too: a reader that loaded between the first move and
// the write's commit holds the old rows under the new version.
template <class W>
Result<void> folderSettingsWrite(W&& write) {
    // With the version at 5, this makes it 6 before the write. A reader may still load the old
    // rows under 6, but the second move to 7 outdates that copy as well.
    detail::FolderSettingsChanged();
    Result<void> r = write();
    // Runs whether or not the write succeeded; after a failure the extra move only costs readers a
    // reload.
    detail::FolderSettingsChanged();
    return r;
}

}  // namespace

Result<void> Insert(FolderSetting& f) {
    return folderSettingsWrite([&] { return detail::insertOne(f); });
}
Result<void> Save(FolderSetting& f) {
    return folderSettingsWrite([&] { return detail::saveOne(f); });
}
Result<void> DeleteFolderSetting(std::uint64_t id) {
    return folderSettingsWrite([&] { return detail::deleteById<FolderSetting>(id); });
}

// ---- preferences ----

Result<std::vector<Preference>> GetAllPreference() { return selectAll<Preference>(); }

Result<std::vector<Preference>> GetPreferenceByTerm(std::int64_t term) {
    return selectWhere<Preference>(" WHERE \"term\"=?", [term](sql::Query& q) { q.Int(1, term); });
}

// A key without a row is no error: the UPDATE then matches nothing and no preference is added.
Result<void> UpdatePreference(const std::string& key, const std::string& value) {
    return detail::WriteTx([&](sql::Conn& c) -> Result<void> {
        auto q = c.Prepare("UPDATE \"preferences\" SET \"value\"=? WHERE \"key\"=?");
        if (!q) return Fail(q.error());
        q->Text(1, value).Text(2, key);
        return q->Run();
    });
}

Result<void> Insert(std::vector<Preference>& prefs) { return detail::insertMany(prefs); }

// ---- storages ----

Result<Storage> GetStorage(std::uint64_t id) { return selectById<Storage>(id, kRecordNotFound); }
Result<std::vector<Storage>> GetAllStorage() { return selectAll<Storage>(); }

Result<std::vector<Storage>> GetAllEnableStorage() {
    // In SQL a NULL never equals the bound value, so a row with NULL in this column is left out
    // too.
    return selectWhere<Storage>(" WHERE \"disabled\"=?", [](sql::Query& q) { q.Bool(1, false); });
}

Result<void> Insert(Storage& s) { return detail::insertOne(s); }
Result<void> Save(Storage& s) { return detail::saveOne(s); }
Result<void> DeleteStorage(std::uint64_t id) { return detail::deleteById<Storage>(id); }

Result<void> SaveColumns(Storage& s, const std::vector<std::string_view>& columns) {
    return detail::saveColumns(s, columns, kRecordNotFound);
}

// ---- users ----

namespace {

// The name filter is SQLite's LIKE: ASCII case is ignored and "%" or "_"
// typed by the searcher act as wildcards. The query is always bound.
std::string likePattern(const std::string& query) { return "%" + query + "%"; }

}  // namespace

Result<std::vector<User>> GeUserListBySearch(const std::string& query, std::int64_t limit,
                                             std::int64_t offset) {
    // A negative limit means no limit and a negative offset none, as SQLite
    // itself reads them.
    if (query.empty()) {
        return selectWhere<User>(" LIMIT ? OFFSET ?", [&](sql::Query& q) { q.Int(1, limit).Int(2, offset); });
    }
    // The query "ann" becomes "%ann%" and also finds "Joanna". With limit 20 and offset 40, the
    // rows are matches 41 to 60.
    return selectWhere<User>(" WHERE \"username\" LIKE ? LIMIT ? OFFSET ?", [&](sql::Query& q) {
        q.Text(1, likePattern(query)).Int(2, limit).Int(3, offset);
    });
}

namespace {

// A null query counts every user. Otherwise the filter is the same pattern the list search uses,
// so that the total agrees with its pages.
Result<std::int64_t> countUsers(const std::string* query) {
    auto lease = detail::Acquire();
    if (!lease) return Fail(lease.error());
    auto q = (*lease)->Prepare(query ? "SELECT count(*) FROM \"users\" WHERE \"username\" LIKE ?"
                                     : "SELECT count(*) FROM \"users\"");
    if (!q) return Fail(q.error());
    // Bound only with a filter, since the other statement has no placeholder.
    if (query) q->Text(1, likePattern(*query));
    auto row = q->Step();
    if (!row) return Fail(row.error());
    return *row ? q->ColInt(0) : 0;
}

}  // namespace

Result<std::int64_t> CountUser() { return countUsers(nullptr); }

Result<std::int64_t> CountUserBySearch(const std::string& query) {
    // An empty query takes the unfiltered count, just as GeUserListBySearch drops its filter for
    // one.
    return countUsers(query.empty() ? nullptr : &query);
}

Result<User> GetUser(std::uint64_t id) { return selectById<User>(id, kRecordNotFound); }

Result<User> GetUserByName(const std::string& username) { return selectFirstBy<User>("username", username); }

Result<void> Insert(User& u) { return detail::insertOne(u); }
Result<void> Insert(std::vector<User>& users) { return detail::insertMany(users); }
Result<void> Save(User& u) { return detail::saveOne(u); }
Result<void> DeleteUser(std::uint64_t id) { return detail::deleteById<User>(id); }

Result<void> SaveColumns(User& u, const std::vector<std::string_view>& columns) {
    return detail::saveColumns(u, columns, kRecordNotFound);
}

// Compares and replaces in one statement, so no other write can slip in between. If two requests
// both read hash A and want to store B and C, the first to run succeeds; the second no longer
// finds A and gets false, leaving the first result in place.
Result<bool> ReplacePasswordHash(std::uint64_t id, std::string_view oldSalt, std::string_view oldHash,
                                 std::string_view newSalt, std::string_view newHash) {
    auto lease = detail::Acquire();
    if (!lease) return Fail(lease.error());
    // IFNULL is needed because a NULL column would never compare equal, not even to another NULL.
    auto q = (*lease)->Prepare(
        "UPDATE \"users\" SET \"salt\" = ?, \"encrypt_pwd\" = ? "
        "WHERE \"id\" = ? AND IFNULL(\"salt\", '') = ? AND IFNULL(\"encrypt_pwd\", '') = ?");
    if (!q) return Fail(q.error());
    // Bound in the order of the placeholders: new pair, id, old pair. The id is cast because
    // SQLite integers are signed.
    q->Text(1, newSalt).Text(2, newHash).Int(3, static_cast<std::int64_t>(id)).Text(4, oldSalt).Text(5, oldHash);
    if (auto r = q->Run(); !r) return Fail(r.error());
    // SQLite counts changes per connection, so this must be asked on the lease that ran the
    // update. Zero means the user is gone or its salt or hash has changed, which is reported as
    // false and not as an error.
    return (*lease)->Changes() > 0;
}

}  // namespace pellix::model
