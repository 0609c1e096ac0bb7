#include "model/db.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>

#include "conf/conf.hpp"
#include "model/tables.hpp"
#include "util/ascii.hpp"
#include "util/owner_only.hpp"

namespace pellix::model {

namespace {

std::mutex gDbMu;
std::shared_ptr<sql::Pool> gDb;


// Column names of an existing table, lower-cased (SQLite compares them
// without regard to case); empty when the table does not exist.
std::set<std::string> existingColumns(sql::Conn& c, std::string_view table) {
    std::set<std::string> names;
    auto q = c.Prepare("SELECT name FROM pragma_table_info(?)");
    if (!q) return names;
    q->Text(1, table);
    for (;;) {
        auto row = q->Step();
        if (!row || !*row) break;
        names.insert(util::AsciiLowered(q->ColText(0)));
    }
    return names;
}

template <class T>
void migrateTable(sql::Conn& c) {
    using detail::Column;
    using detail::quoteIdent;
    using detail::Table;
    const std::string table = quoteIdent(Table<T>::kName);
    const std::set<std::string> have = existingColumns(c, Table<T>::kName);
    if (have.empty()) {
        std::string sql = "CREATE TABLE " + table + " (";
        if (Table<T>::kHasId) sql += "\"id\" integer PRIMARY KEY AUTOINCREMENT,";
        bool first = true;
        for (const Column& col : Table<T>::Columns()) {
            if (!first) sql += ',';
            first = false;
            sql += quoteIdent(col.name) + ' ' + std::string(col.type);
            if (!col.constraint.empty()) sql += ' ' + std::string(col.constraint);
        }
        sql += ')';
        (void)c.Exec(sql.c_str());
        return;
    }
    // SQLite cannot add a key or unique column in place: a missing unique
    // column gets a plain column plus a unique index; a missing key column
    // cannot be repaired and is left alone (lookups will then fail loudly).
    for (const Column& col : Table<T>::Columns()) {
        if (have.contains(util::AsciiLowered(col.name)) || col.constraint == "PRIMARY KEY") continue;
        const std::string add =
            "ALTER TABLE " + table + " ADD COLUMN " + quoteIdent(col.name) + ' ' + std::string(col.type);
        if (!c.Exec(add.c_str())) continue;
        if (col.constraint == "UNIQUE") {
            const std::string index = "CREATE UNIQUE INDEX IF NOT EXISTS " +
                                      quoteIdent("idx_" + std::string(Table<T>::kName) + "_" + std::string(col.name)) +
                                      " ON " + table + " (" + quoteIdent(col.name) + ")";
            (void)c.Exec(index.c_str());
        }
    }
}

}  // namespace

namespace detail {

namespace {
std::atomic<std::uint64_t> gFolderSettingsVersion{1};
}  // namespace

void FolderSettingsChanged() { gFolderSettingsVersion.fetch_add(1, std::memory_order_acq_rel); }

Result<sql::Pool::Lease> Acquire() {
    std::shared_ptr<sql::Pool> pool;
    {
        std::lock_guard lock(gDbMu);
        pool = gDb;
    }
    if (!pool) return Fail("database is not open");
    return pool->Acquire();
}

// Failures are ignored: start-up goes on and the affected lookups report
// their own errors later.
void Migrate(sql::Conn& c) {
    migrateTable<User>(c);
    migrateTable<Storage>(c);
    migrateTable<FolderSetting>(c);
    migrateTable<Preference>(c);
}

}  // namespace detail

Result<void> OpenDb(const std::string& path) {
    // The database holds every secret the server keeps: it is the owner's
    // alone, and SQLite gives its WAL and shared-memory files the
    // database's mode. Files made readable by older versions are narrowed.
    // Failures are left to the opening, which reports its own.
    (void)util::CreateOwnerOnlyFile(path);
    for (const char* suffix : {"", "-wal", "-shm"}) (void)util::RestrictToOwner(path + suffix);
    auto pool = sql::Pool::Open(path);
    if (!pool) return Fail(pool.error());
    {
        auto lease = (*pool)->Acquire();
        if (!lease) return Fail(lease.error());
        (void)(*lease)->Exec("PRAGMA journal_mode=WAL;");
        // Opening succeeds on any file; reading the schema is what tells a
        // database from something else.
        if (auto r = (*lease)->Exec("SELECT count(*) FROM sqlite_schema"); !r) return r;
        detail::Migrate(**lease);
    }
    std::lock_guard lock(gDbMu);
    gDb = std::move(*pool);
    detail::FolderSettingsChanged();
    return {};
}

std::uint64_t FolderSettingsVersion() { return detail::gFolderSettingsVersion.load(std::memory_order_acquire); }

void CloseDb() {
    std::shared_ptr<sql::Pool> old;
    std::lock_guard lock(gDbMu);
    old.swap(gDb);
    detail::FolderSettingsChanged();
}

Result<void> InitDb(const DatabaseConfig& cfg) {
    const std::string path = conf::ResolvePath(cfg.dbname);
    // Folders it makes (runtime/data) are the owner's alone too.
    (void)util::CreateOwnerOnlyDirectories(std::filesystem::path(path).parent_path().string());
    if (!OpenDb(path)) return Fail("failed to connect database");
    return {};
}

}  // namespace pellix::model
