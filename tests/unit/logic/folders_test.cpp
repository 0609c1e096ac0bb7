/*
 * Checks which visitor may enter which folder, and how folder settings are changed, hashed and
 * deleted. SetUp writes a small tree of settings straight through the model, past the hashing that
 * AddFolderSetting does, so the tests also cover passwords stored in clear text. They then ask
 * IsFolderForbidden through check, which builds the user. The database is process-wide, so the
 * test that closes it opens it again before it ends.
 */
#include "logic/folders.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>

#include "logic/folder_password.hpp"
#include "model/db.hpp"
#include "unit/logic/init_test_db.hpp"

namespace pellix::logic {
namespace {

class FoldersTest : public ::testing::Test {
protected:
    // The fixture and its database are built anew for each test, so these inserts can't clash with
    // rows of another test. The tree nests: /private/inner has a password of its own, while
    // /private/open has none and falls back to that of /private.
    void SetUp() override {
        add("/private", "s3cret", "top", "readme");
        add("/private/inner", "inner");
        add("/private/open", "", "open top");  // texts only, no password
        add("/pub", "");
        add("/trail/", "t");                     // not in standard form: matched as /trail
        add("/deep/a/b/c", "abc");
    }
    // Returns the record after Insert, so that a test can use its ID for later updates and
    // deletes.
    static model::FolderSetting add(std::string folder, std::string password, std::string topmd = "",
                                    std::string readme = "") {
        // The 0 is the ID of a record not yet stored, and the false is Write.
        model::FolderSetting f{0, std::move(folder), false, std::move(password), std::move(topmd),
                               std::move(readme)};
        EXPECT_TRUE(model::Insert(f).has_value());
        return f;
    }
    static FolderAccess check(const std::optional<std::string>& user, const std::string& path,
                              const std::string& password) {
        // No name means a null user, which the function under test has to accept and treat as a
        // visitor without rights.
        if (!user) return IsFolderForbidden(nullptr, path, password);
        model::User u;
        u.Username = *user;
        // Role 1 goes with the exact name admin. The name administrator gets 3 like the guest, and
        // must be refused like one.
        u.Role = *user == "admin" ? 1 : 3;
        return IsFolderForbidden(&u, path, password);
    }

    pellix::testing::TempDatabase db_;
};

TEST_F(FoldersTest, PasswordGuardsTheFolderAndItsWholeSubtree) {
    const std::optional<std::string> guest = "guest", admin = "admin", none;
    // The nearest folder at or above the path that has a non-empty password decides. For
    // /private/open/x that search passes /private/open, whose password is empty, and ends at
    // /private, so s3cret opens it. For /private/inner/deeper it ends at /private/inner, so s3cret
    // is wrong there and inner is right.
    struct Case {
        std::optional<std::string> user;
        const char* path;
        const char* password;
        bool forbidden;
    } cases[] = {
        {guest, "/private", "", true},
        {guest, "/private", "s3cret", false},
        {guest, "/private", "S3CRET", true},            // exact, case-sensitive
        {guest, "/private/", "", true},                 // trailing slash
        {guest, "/private/", "s3cret", false},
        {guest, "/private/sub", "", true},              // subfolder
        {guest, "/private/sub/file.txt", "s3cret", false},
        {guest, "\\private\\sub", "", true},            // backslashes
        {guest, "/x/../private//sub/.", "", true},
        {guest, "/private/inner/deeper", "s3cret", true},  // the nearest password governs
        {guest, "/private/inner/deeper", "inner", false},
        {guest, "/private/inner", "inner", false},
        {guest, "/private/open/x", "", true},           // an empty password unlocks nothing below
        {guest, "/private/open/x", "s3cret", false},
        {guest, "/privateer", "", false},               // a longer name is no descendant
        {guest, "/pub/x", "", false},
        {guest, "/trail/x", "", true},
        {guest, "/trail", "t", false},
        {guest, "/", "", false},
        {guest, "/deep/a/b", "", false},                // ancestors of a protected folder stay open
        {guest, "/deep/a/b/c/d", "", true},
        {admin, "/private/inner/deeper", "", false},    // the administrator passes everywhere
        {std::optional<std::string>("administrator"), "/private", "", true},
        {none, "/private", "", true},
    };
    for (const auto& c : cases) {
        FolderAccess a = check(c.user, c.path, c.password);
        EXPECT_EQ(a.forbidden, c.forbidden) << c.path << " with '" << c.password << "'";
        // The flag and the error go together here: a refusal carries the password message, and a
        // granted path carries no error.
        if (c.forbidden) {
            ASSERT_TRUE(a.error.has_value());
            EXPECT_EQ(a.error->text, kErrAccessPwd);
        } else {
            EXPECT_FALSE(a.error.has_value()) << c.path;
        }
    }
}

TEST_F(FoldersTest, RootPasswordGuardsEverything) {
    add("/", "root");
    // The setting of /pub has no password, so the search goes on up to the root.
    EXPECT_TRUE(check("guest", "/pub", "").forbidden);
    EXPECT_FALSE(check("guest", "/pub", "root").forbidden);
    // The nearer password still wins, so the root password is not asked for here.
    EXPECT_FALSE(check("guest", "/private/inner", "inner").forbidden);
}

TEST_F(FoldersTest, AFailedReadIsAnErrorButNotForbidden) {
    model::CloseDb();
    FolderAccess a = check("guest", "/private", "");
    // A false flag does not mean that access was granted. Callers have to look at the error as
    // well, since it alone tells a failed read from an open folder.
    EXPECT_FALSE(a.forbidden);
    ASSERT_TRUE(a.error.has_value());
    EXPECT_FALSE(a.error->text.empty());
    EXPECT_FALSE(check("admin", "/private", "").error.has_value());  // no read for the administrator
    db_.Reopen();
}

TEST_F(FoldersTest, UpdateReplacesWholeAndDeleteRemoves) {
    model::FolderSetting f = add("/docs", "a", "t", "r");
    // An update replaces the whole record: the empty password and top text sent here overwrite "a"
    // and "t" instead of leaving them as they were.
    ASSERT_TRUE(UpdateFolderSetting({f.ID, "/docs/", true, "", "", "new readme"}).has_value());
    auto got = model::GetFolderSetting(f.ID);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->Folder, "/docs/");  // kept as sent
    EXPECT_TRUE(got->Write);
    EXPECT_EQ(got->Password, "");
    EXPECT_EQ(got->Topmd, "");
    EXPECT_EQ(got->Readme, "new readme");

    auto clash = UpdateFolderSetting({f.ID, "/private", false, "", "", ""});
    ASSERT_FALSE(clash.has_value());
    // Folder names are unique in the table, and the database's own message reaches the caller.
    // Only the word UNIQUE is looked for.
    EXPECT_NE(clash.error().text.find("UNIQUE"), std::string::npos) << clash.error().text;

    for (auto r : {UpdateFolderSetting({999, "/x", false, "", "", ""}), DeleteFolderSetting(999)}) {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().text, model::kRecordNotFound);
    }
    EXPECT_FALSE(model::GetFolderSetting(999).has_value());  // the update did not insert it

    ASSERT_TRUE(DeleteFolderSetting(f.ID).has_value());
    EXPECT_EQ(model::GetFolderSetting(f.ID).error().text, model::kRecordNotFound);
}

TEST_F(FoldersTest, PasswordsAreStoredHashedWhileVisitorsSendThemAsTheyAre) {
    ASSERT_TRUE(AddFolderSetting({0, "/vault", false, "v4ult", "", ""}).has_value());
    model::FolderSetting stored = model::GetFolderSettingByFolder("/vault").value();
    EXPECT_TRUE(stored.Password.starts_with("$argon2id$")) << stored.Password;
    // The last pair sends the stored hash as the password: knowing the hash must not open the
    // folder.
    for (auto [password, forbidden] : {std::pair{"v4ult", false}, {"v4ulT", true}, {"", true},
                                       {stored.Password.c_str(), true}}) {
        EXPECT_EQ(check("guest", "/vault/a", password).forbidden, forbidden) << password;
        // The same question again, because a remembered answer must agree with the first one, for
        // wrong passwords as well as for the right one.
        EXPECT_EQ(check("guest", "/vault/a", password).forbidden, forbidden) << password << ", remembered";
    }

    // The hash the answers show, sent back with another change, stays.
    ASSERT_TRUE(UpdateFolderSetting({stored.ID, "/vault", false, stored.Password, "new top", ""}).has_value());
    EXPECT_EQ(model::GetFolderSetting(stored.ID)->Password, stored.Password);
    EXPECT_FALSE(check("guest", "/vault", "v4ult").forbidden);
    // A new password replaces it.
    ASSERT_TRUE(UpdateFolderSetting({stored.ID, "/vault", false, "n3w", "", ""}).has_value());
    EXPECT_TRUE(check("guest", "/vault", "v4ult").forbidden);
    EXPECT_FALSE(check("guest", "/vault", "n3w").forbidden);

    // Clear passwords of earlier versions are hashed at start and still open.
    ASSERT_TRUE(hashClearFolderPasswords().has_value());
    const auto all = model::GetAllFolderSetting().value();
    for (const auto& s : all) {
        // Settings without a password, such as /pub, must stay empty: a hash in its place would
        // count as a password and close the folder.
        EXPECT_TRUE(s.Password.empty() || s.Password.starts_with("$argon2id$")) << s.Folder << ": " << s.Password;
    }
    EXPECT_FALSE(check("guest", "/private/x", "s3cret").forbidden);
    EXPECT_TRUE(check("guest", "/private/x", "s3creT").forbidden);
    EXPECT_FALSE(check("guest", "/private/inner", "inner").forbidden);
}

}  // namespace
}  // namespace pellix::logic
