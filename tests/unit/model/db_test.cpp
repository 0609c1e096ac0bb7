/*
 * Runs the record functions against real SQLite files in temporary directories. Those functions
 * take no handle but share one open database, so a test has to open it first and close it
 * afterwards: the Db fixture does this around each of its tests, while the DbInit tests do it
 * themselves because opening is what they examine. RawDb looks at the same file through its own
 * connection, which shows the schema and the stored text without the record mapping in between.
 */
#include "model/db.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace pellix::model {
namespace {

namespace fs = std::filesystem;

// Owns a fresh directory and removes it with its contents. Tests declare it before any RawDb on a
// file inside it, so that reverse destruction closes the connection first.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string and is read back as the path afterwards.
        std::string pattern = (fs::temp_directory_path() / "pellix-model-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// A second, independent connection for looking at what the pool wrote.
class RawDb {
public:
    // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used in a
    // constructor.
    explicit RawDb(const std::string& path) { EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK); }
    ~RawDb() { sqlite3_close(db_); }

    // All rows of a query, each row's columns as text.
    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        std::vector<std::vector<std::string>> rows;
        sqlite3_stmt* st = nullptr;
        // If the SQL does not compile, st stays null: the loop is skipped, finalizing null does
        // nothing, and the caller gets an empty list along with the recorded failure.
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
        while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const auto* t = sqlite3_column_text(st, i);
                // SQL NULL arrives as a null pointer and is shown as the text "NULL". Other values
                // are copied at once, since SQLite's buffer does not survive the next step.
                row.emplace_back(t ? reinterpret_cast<const char*>(t) : "NULL");
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(st);
        return rows;
    }
    void Exec(const std::string& sql) {
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    }

    // "name type" for each column, plus " pk" for the key. SQLite reports
    // the standard type names in capitals whatever the declaration said.
    std::vector<std::string> Columns(const std::string& table) {
        std::vector<std::string> out;
        for (const auto& r : Rows("SELECT name, lower(type), pk FROM pragma_table_info('" + table + "')")) {
            // pk is the column's position within the primary key, counted from 1, and 0 for
            // columns outside it. A row of "id", "integer", "1" becomes "id integer pk".
            out.push_back(r[0] + " " + r[1] + (r[2] != "0" ? " pk" : ""));
        }
        return out;
    }
    // Columns covered by a unique index of the table.
    std::set<std::string> UniqueColumns(const std::string& table) {
        std::set<std::string> out;
        // The inner quotes make unique a column name here; bare, it is an SQL keyword. Each index
        // found is then resolved to its columns, and the set merges them.
        for (const auto& idx : Rows("SELECT name FROM pragma_index_list('" + table + "') WHERE \"unique\"")) {
            for (const auto& col : Rows("SELECT name FROM pragma_index_info('" + idx[0] + "')")) out.insert(col[0]);
        }
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

DatabaseConfig Config(std::string dbname) {
    DatabaseConfig cfg;
    cfg.dbname = std::move(dbname);
    return cfg;
}

class Db : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(OpenDb(path_)); }
    // Runs before dir_ is destroyed, so the database is closed by the time its files are removed.
    void TearDown() override { CloseDb(); }

    // ID stays 0, which asks Insert to assign one.
    User NewUser(std::string name, std::int64_t role = 3) {
        User u;
        u.Username = std::move(name);
        u.Role = role;
        u.Enable = true;
        return u;
    }

    // Has to be declared before path_, whose initializer uses it.
    TempDir dir_;
    std::string path_ = dir_ / "test.db";
};

TEST(DbInit, CreatesDirectoryWalAndTablesWithDeclaredTypes) {
    TempDir dir;
    const std::string path = dir / "runtime/data/veda.db";
    // Neither runtime nor data exists yet, so InitDb has to create both levels.
    ASSERT_TRUE(InitDb(Config(path)));
    CloseDb();
    ASSERT_TRUE(fs::exists(path));

    RawDb raw(path);
    // WAL mode is recorded in the database file, so a plain connection opened later still reports
    // it.
    EXPECT_EQ(raw.Rows("PRAGMA journal_mode")[0][0], "wal");
    EXPECT_EQ(raw.Columns("users"),
              (std::vector<std::string>{"id integer pk", "username text", "password text", "encrypt_pwd text",
                                        "pwd_stamp integer", "salt text", "role integer", "enable numeric",
                                        "perm integer", "login_ip text", "login_time datetime",
                                        "updated_at datetime"}));
    EXPECT_EQ(raw.Columns("storages"),
              (std::vector<std::string>{"id integer pk", "mount_path text", "engine text", "status text",
                                        "extra text", "disabled numeric", "remark text", "token text",
                                        "updated_at datetime"}));
    EXPECT_EQ(raw.Columns("folder_settings"),
              (std::vector<std::string>{"id integer pk", "folder text", "write numeric", "password text",
                                        "topmd text", "readme text"}));
    EXPECT_EQ(raw.Columns("preferences"),
              (std::vector<std::string>{"key text pk", "value text", "term integer"}));
    // An integer primary key is the rowid itself and has no index of its own, so id is missing
    // from these sets.
    EXPECT_EQ(raw.UniqueColumns("users"), std::set<std::string>{"username"});
    EXPECT_EQ(raw.UniqueColumns("storages"), std::set<std::string>{"mount_path"});
    EXPECT_EQ(raw.UniqueColumns("folder_settings"), std::set<std::string>{"folder"});
    // The declarations as written.
    auto sql = raw.Rows("SELECT sql FROM sqlite_schema WHERE name='users'")[0][0];
    EXPECT_NE(sql.find("\"id\" integer PRIMARY KEY AUTOINCREMENT,\"username\" text UNIQUE,"), std::string::npos)
        << sql;
    // The tables start empty.
    EXPECT_EQ(raw.Rows("SELECT count(*) FROM users")[0][0], "0");
}

TEST(DbInit, ExtendsExistingTablesAndKeepsTheirRows) {
    TempDir dir;
    const std::string path = dir / "old.db";
    {
        // The inner scope closes this connection before OpenDb touches the file.
        RawDb raw(path);
        raw.Exec("CREATE TABLE users (id integer PRIMARY KEY AUTOINCREMENT, username text UNIQUE, role integer);"
                 "INSERT INTO users (username, role) VALUES ('admin', 1);"
                 "CREATE TABLE folder_settings (id integer PRIMARY KEY AUTOINCREMENT, readme text);");
    }
    // Opening has to add what the old tables lack; the row of admin was written before those
    // columns existed.
    ASSERT_TRUE(OpenDb(path));
    auto admin = GetUser(1);
    ASSERT_TRUE(admin) << admin.error().text;
    EXPECT_EQ(admin->Username, "admin");
    EXPECT_EQ(admin->Role, 1);
    EXPECT_TRUE(admin->LoginTime.IsZero());  // added column, NULL in the old row
    EXPECT_EQ(admin->Perm, 0);

    // A unique column added later still refuses duplicates.
    FolderSetting a{0, "/x", false, "", "", ""}, b{0, "/x", false, "", "", ""};
    // SQLite's ALTER TABLE cannot add a column declared UNIQUE, so the uniqueness of folder has to
    // be set up by other means. The second insert shows that it is in force.
    ASSERT_TRUE(Insert(a));
    auto dup = Insert(b);
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().text, "UNIQUE constraint failed: folder_settings.folder");
    CloseDb();

    RawDb raw(path);
    // users grows from 3 columns to 12 and folder_settings from 2 to 6, the same as in a newly
    // created database.
    EXPECT_EQ(raw.Columns("users").size(), 12u);
    EXPECT_EQ(raw.Columns("folder_settings").size(), 6u);
}

TEST(DbInit, OpenFailures) {
    TempDir dir;
    {
        std::ofstream(dir / "file") << "not a directory";
        // SQLite reads a file only when it is first needed, so merely opening a connection would
        // not reveal that this is no database; InitDb has to fail all the same.
        std::ofstream(dir / "garbage.db") << std::string(4096, 'x');
    }
    // The directory cannot be created under a plain file.
    auto r = InitDb(Config(dir / "file/sub/veda.db"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "failed to connect database");
    EXPECT_FALSE(InitDb(Config(dir / "garbage.db")));

    // Operations without an open database report it instead of crashing.
    CloseDb();
    auto u = GetUser(1);
    ASSERT_FALSE(u);
    EXPECT_EQ(u.error().text, "database is not open");
}

TEST_F(Db, InsertAssignsIdsStampsAndRoundTripsEveryColumn) {
    User u = NewUser("ann");
    u.Password = "";
    u.EncryptPwd = "0123456789abcdef0123456789abcdef";
    // Larger than 2^53, so a detour through a double would change its last digits.
    u.PwdStamp = 1712487909123456789;
    u.Salt = "abcdefghijklmnop";
    u.Perm = 63;
    u.LoginIp = "192.0.2.1";
    // 1712487909 is 2024-04-07 11:05:09 UTC. With the offset of -4 hours it is stored as
    // 07:05:09-04:00, and the 5 nanoseconds as nine decimals.
    u.LoginTime.unixSeconds = 1712487909;
    u.LoginTime.nanos = 5;
    u.LoginTime.offsetSeconds = -4 * 3600;
    const util::Time before = util::Now();
    ASSERT_TRUE(Insert(u));
    // Insert writes the assigned id and the time stamp back into the record it was given.
    EXPECT_EQ(u.ID, 1u);
    EXPECT_GE(u.UpdatedAt.UnixNano(), before.UnixNano());

    auto got = GetUser(u.ID);
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(got->Username, "ann");
    EXPECT_EQ(got->EncryptPwd, u.EncryptPwd);
    EXPECT_EQ(got->PwdStamp, u.PwdStamp);
    EXPECT_EQ(got->Salt, u.Salt);
    EXPECT_EQ(got->Role, 3);
    EXPECT_TRUE(got->Enable);
    EXPECT_EQ(got->Perm, 63);
    EXPECT_EQ(got->LoginIp, "192.0.2.1");
    // The instant is compared here and the offset on its own below, so the zone is shown to
    // survive the round trip too.
    EXPECT_EQ(got->LoginTime, u.LoginTime);
    EXPECT_EQ(got->LoginTime.offsetSeconds, -4 * 3600);
    EXPECT_EQ(got->UpdatedAt, u.UpdatedAt);

    // A given id is kept; the next assigned one follows the highest.
    User given = NewUser("bob");
    given.ID = 40;
    ASSERT_TRUE(Insert(given));
    User next = NewUser("cat");
    ASSERT_TRUE(Insert(next));
    EXPECT_EQ(given.ID, 40u);
    EXPECT_EQ(next.ID, 41u);

    // Stored as the database text form.
    RawDb raw(path_);
    auto rows = raw.Rows("SELECT login_time, enable FROM users WHERE id=1");
    EXPECT_EQ(rows[0][0], "2024-04-07 07:05:09.000000005-04:00");
    EXPECT_EQ(rows[0][1], "1");
    // A login time that was never set is stored as the first day of year 1, not as NULL.
    EXPECT_EQ(raw.Rows("SELECT login_time FROM users WHERE id=40")[0][0], "0001-01-01 00:00:00+00:00");
}

TEST_F(Db, AbsenceIsAnErrorByIdButAnEmptyRecordByName) {
    auto byId = GetUser(12345);
    ASSERT_FALSE(byId);
    EXPECT_EQ(byId.error().text, "record not found");
    // The largest unsigned 64-bit value does not fit SQLite's signed integers, so no row can have
    // this id. It has to read as absent, not as some other number or error.
    auto huge = GetUser(~0ull);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().text, "record not found");
    EXPECT_EQ(GetStorage(1).error().text, "record not found");
    EXPECT_EQ(GetFolderSetting(1).error().text, "record not found");

    auto byName = GetUserByName("nobody");
    // Success only says that the query ran. Callers have to look at ID, which is 0 when no row
    // matched.
    ASSERT_TRUE(byName);
    EXPECT_EQ(byName->ID, 0u);
    auto byFolder = GetFolderSettingByFolder("/none");
    ASSERT_TRUE(byFolder);
    EXPECT_EQ(byFolder->ID, 0u);
}

TEST_F(Db, UniqueViolationsReturnSqliteText) {
    User a = NewUser("admin"), b = NewUser("admin");
    ASSERT_TRUE(Insert(a));
    auto r = Insert(b);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "UNIQUE constraint failed: users.username");
    EXPECT_EQ(b.ID, 0u);  // nothing written back on failure

    Storage s1, s2;
    s1.MountPath = s2.MountPath = "/m";
    ASSERT_TRUE(Insert(s1));
    EXPECT_EQ(Insert(s2).error().text, "UNIQUE constraint failed: storages.mount_path");

    // The second entry repeats the key of the first, so the failure comes after one row has
    // already been accepted.
    std::vector<Preference> prefs{{"title", "a", 1}, {"title", "b", 1}};
    EXPECT_EQ(Insert(prefs).error().text, "UNIQUE constraint failed: preferences.key");
    // The list is one transaction: the first row is not left behind.
    EXPECT_TRUE(GetAllPreference()->empty());
}

TEST_F(Db, SaveOverwritesEveryColumnOrReinsertsAMissingId) {
    User u = NewUser("ann");
    u.Perm = 7;
    u.LoginIp = "1.2.3.4";
    ASSERT_TRUE(Insert(u));
    const util::Time firstStamp = u.UpdatedAt;

    User changed = NewUser("ann2");
    changed.ID = u.ID;
    changed.Enable = false;  // zero values are written too
    ASSERT_TRUE(Save(changed));
    auto got = GetUser(u.ID);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Username, "ann2");
    EXPECT_FALSE(got->Enable);
    EXPECT_EQ(got->Perm, 0);
    EXPECT_EQ(got->LoginIp, "");
    EXPECT_GE(got->UpdatedAt.UnixNano(), firstStamp.UnixNano());
    EXPECT_EQ(got->UpdatedAt, changed.UpdatedAt);

    ASSERT_TRUE(DeleteUser(u.ID));
    ASSERT_TRUE(DeleteUser(u.ID));  // a missing row is no error
    EXPECT_EQ(GetUser(u.ID).error().text, "record not found");
    // The row is gone by now, so Save creates it again under the id it had before.
    ASSERT_TRUE(Save(changed));
    EXPECT_EQ(changed.ID, u.ID);
    EXPECT_EQ(GetUser(u.ID)->Username, "ann2");
    EXPECT_EQ(*CountUser(), 1);

    // Id 0 is an insert.
    User fresh = NewUser("new");
    ASSERT_TRUE(Save(fresh));
    // AUTOINCREMENT does not hand out a used id again, so the new one lies above it.
    EXPECT_GT(fresh.ID, u.ID);

    // Saving onto another row's unique name fails with the database's text.
    fresh.Username = "ann2";
    EXPECT_EQ(Save(fresh).error().text, "UNIQUE constraint failed: users.username");
}

// A column-wise save leaves what another writer put in the other columns.
TEST_F(Db, SaveColumnsWritesOnlyTheNamedColumns) {
    User u = NewUser("cole");
    ASSERT_TRUE(Insert(u));
    const User stale = u;  // as a request read it

    User other = u;
    other.Salt = "fresh-salt";
    other.Perm = 9;
    ASSERT_TRUE(Save(other));

    // Starts from the copy read before the other save, so Salt and Perm are out of date in it.
    // Writing the full record here would undo "fresh-salt" and 9.
    User login = stale;
    login.LoginIp = "198.51.100.4";
    ASSERT_TRUE(SaveColumns(login, {"login_ip"}));
    auto got = GetUser(u.ID);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->LoginIp, "198.51.100.4");
    EXPECT_EQ(got->Salt, "fresh-salt");
    EXPECT_EQ(got->Perm, 9);
    EXPECT_EQ(got->UpdatedAt, login.UpdatedAt);  // stamped like every save

    // An unknown column name is refused with an error, not skipped.
    EXPECT_EQ(SaveColumns(login, {"no_such"}).error().text, "no column no_such");
    User gone = login;
    gone.ID = 999;
    // Save would insert a record whose id is missing; SaveColumns reports it, since a few named
    // columns do not make a full row.
    EXPECT_EQ(SaveColumns(gone, {"perm"}).error().text, "record not found");
    EXPECT_EQ(*CountUser(), 1);  // never an insert

    Storage s;
    s.MountPath = "/s";
    s.Remark = "old";
    ASSERT_TRUE(Insert(s));
    Storage byAdmin = s;
    byAdmin.Remark = "new";
    ASSERT_TRUE(Save(byAdmin));
    // s still holds the remark "old", so the check for "new" below fails if more than the token is
    // written.
    s.Token = "t";
    ASSERT_TRUE(SaveColumns(s, {"token"}));
    EXPECT_EQ(GetStorage(s.ID)->Remark, "new");
    EXPECT_EQ(GetStorage(s.ID)->Token, "t");
}

TEST_F(Db, UserSearchFiltersLimitsAndCounts) {
    std::vector<User> users;
    for (const char* name : {"admin", "guest", "Dmitri", "a_b", "axb", "o'hara"}) users.push_back(NewUser(name));
    ASSERT_TRUE(Insert(users));
    // A list insert assigns ids in list order and writes them back to each element.
    EXPECT_EQ(users[0].ID, 1u);
    EXPECT_EQ(users[5].ID, 6u);

    auto names = [](const std::vector<User>& list) {
        std::vector<std::string> out;
        for (const auto& u : list) out.push_back(u.Username);
        return out;
    };
    using Names = std::vector<std::string>;
    // The query matches anywhere in the name and ignores case, so "dm" finds both "admin" and
    // "Dmitri". Limit -1 means no limit, limit 0 gives no rows, and a negative offset counts as 0.
    // For "a_" the wildcard needs one more character after the a: "o'hara" matches through "ar",
    // "guest" has no a at all.
    struct Case {
        std::string query;
        std::int64_t limit, offset;
        Names want;
        std::int64_t count;
    } cases[] = {
        {"dm", -1, 0, {"admin", "Dmitri"}, 2},
        {"DM", -1, 0, {"admin", "Dmitri"}, 2},
        {"", -1, 0, {"admin", "guest", "Dmitri", "a_b", "axb", "o'hara"}, 6},
        {"", 2, 1, {"guest", "Dmitri"}, 6},
        {"", 10, -5, {"admin", "guest", "Dmitri", "a_b", "axb", "o'hara"}, 6},
        {"", 0, 0, {}, 6},
        {"a_", -1, 0, {"admin", "a_b", "axb", "o'hara"}, 4},  // "_" stays a wildcard
        {"'", -1, 0, {"o'hara"}, 1},                 // quotes are data, not SQL
        {"%", 1, 0, {"admin"}, 6},
        {"zzz", -1, 0, {}, 0},
    };
    for (const auto& c : cases) {
        auto list = GeUserListBySearch(c.query, c.limit, c.offset);
        ASSERT_TRUE(list) << c.query;
        EXPECT_EQ(names(*list), c.want) << "query '" << c.query << "' limit " << c.limit << " offset " << c.offset;
        // The count takes the query alone: with limit 2 and offset 1 the list has two names while
        // the count stays 6.
        EXPECT_EQ(*CountUserBySearch(c.query), c.count) << c.query;
    }
    EXPECT_EQ(*CountUser(), 6);
    EXPECT_EQ(GetUserByName("Dmitri")->ID, 3u);
    EXPECT_EQ(GetUserByName("dmitri")->ID, 0u);  // equality is exact
}

TEST_F(Db, StoragesFolderSettingsAndPreferences) {
    Storage on, off;
    on.MountPath = "/on";
    on.Engine = "native";
    on.Token = "tok";
    off.MountPath = "/off";
    off.Disabled = true;
    ASSERT_TRUE(Insert(on));
    ASSERT_TRUE(Insert(off));
    auto enabled = GetAllEnableStorage();
    ASSERT_TRUE(enabled);
    ASSERT_EQ(enabled->size(), 1u);
    EXPECT_EQ(enabled->front().MountPath, "/on");
    EXPECT_EQ(enabled->front().Token, "tok");
    EXPECT_EQ(GetAllStorage()->size(), 2u);
    on.Status = "work";
    ASSERT_TRUE(Save(on));
    EXPECT_EQ(GetStorage(on.ID)->Status, "work");
    ASSERT_TRUE(DeleteStorage(off.ID));
    EXPECT_EQ(GetAllStorage()->size(), 1u);

    // Outside text stays data.
    FolderSetting f{0, "/a'); DROP TABLE users;--", true, "pw", "# top", "readme"};
    ASSERT_TRUE(Insert(f));
    auto byFolder = GetFolderSettingByFolder(f.Folder);
    ASSERT_TRUE(byFolder);
    EXPECT_EQ(byFolder->ID, f.ID);
    EXPECT_TRUE(byFolder->Write);
    // Tests that the query succeeds, not its number, which is 0 here: the users table is still
    // there after the folder text that tries to drop it.
    EXPECT_TRUE(CountUser());
    f.Password = "";
    ASSERT_TRUE(Save(f));
    // An empty password is written like any other value, so saving can clear it.
    EXPECT_EQ(GetFolderSetting(f.ID)->Password, "");
    ASSERT_TRUE(DeleteFolderSetting(f.ID));
    EXPECT_TRUE(GetAllFolderSetting()->empty());

    std::vector<Preference> prefs{{"title", "Pellix", 1}, {"video", "mp4", 2}, {"logo", "", 1}};
    ASSERT_TRUE(Insert(prefs));
    auto site = GetPreferenceByTerm(1);
    ASSERT_TRUE(site);
    ASSERT_EQ(site->size(), 2u);
    EXPECT_EQ(site->at(0).Key, "title");
    EXPECT_EQ(site->at(1).Key, "logo");
    ASSERT_TRUE(UpdatePreference("title", "New"));
    // A key that does not exist is no error and creates no row; the list below still has 3
    // entries.
    ASSERT_TRUE(UpdatePreference("no-such-key", "x"));
    auto all = GetAllPreference();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ(all->at(0).Value, "New");
    EXPECT_EQ(all->at(1).Term, 2);
}

// Many request threads writing and reading at once: every write lands and
// none fails with "database is locked".
TEST_F(Db, ConcurrentWritersAndReaders) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 40;
    std::atomic<int> failures{0};
    // Sized in advance with one slot per thread, so the threads write to separate elements and
    // need no lock.
    std::vector<std::string> errors(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it; the rest is shared by
        // reference.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                User u = NewUser("u" + std::to_string(t) + "-" + std::to_string(i));
                // r carries the first failure through the remaining steps, each of which runs only
                // while it is still good.
                Result<void> r = Insert(u);
                if (r) {
                    u.LoginIp = "10.0.0." + std::to_string(i);
                    r = Save(u);
                }
                if (r) {
                    // The name contains the thread and the loop number, so no other thread writes
                    // this row and a differing LoginIp means that the save was lost.
                    auto back = GetUserByName(u.Username);
                    if (!back) r = Fail(back.error());
                    else if (back->LoginIp != u.LoginIp) r = Fail("lost update of " + u.Username);
                }
                if (r) {
                    auto n = CountUser();
                    if (!n) r = Fail(n.error());
                }
                if (!r) {
                    ++failures;
                    // The loop goes on after a failure, so this keeps the thread's latest error
                    // while failures counts them all.
                    errors[t] = r.error().text;
                }
            }
        });
    }
    // errors may be read only after the joins, which make the threads' writes visible here.
    for (auto& th : threads) th.join();
    for (const auto& e : errors) EXPECT_EQ(e, "");
    EXPECT_EQ(failures.load(), 0);
    // 8 threads with 40 users each leave 320 rows.
    EXPECT_EQ(*CountUser(), kThreads * kPerThread);
}

}  // namespace
}  // namespace pellix::model
