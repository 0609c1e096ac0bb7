// The administration of storages, folder settings and preferences over the
// real executable.

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/api_e2e.hpp"
#include "support/temp_dir.hpp"

namespace pellix::e2e {
namespace {

class StorageApiE2E : public ApiE2E {
protected:
    // The names in the root folder as a client sees them; a null list, with nothing mounted, gives
    // an empty vector.
    static std::vector<std::string> rootNames() {
        std::vector<std::string> out;
        json list = ok(post("/file/list", {{"rpath", "/"}, {"password", ""}}, admin_))["list"];
        if (list.is_array()) {
            for (const json& e : list) out.push_back(e["name"]);
        }
        return out;
    }
    // Asks the tree that is being served and not the stored records, so a record whose storage
    // isn't mounted gives false.
    static bool mounted(const std::string& name) {
        const auto all = rootNames();
        return std::find(all.begin(), all.end(), name) != all.end();
    }
};

TEST_F(StorageApiE2E, StorageLifecycle) {
    support::TempDir dir;
    const std::string root = dir.Path().string();
    // "store/" lacks the leading slash and has one at the end; the record is looked up below as
    // "/store". "junk" stands for a setting the engine doesn't have.
    ok(post("/admin/storage/mount",
            {{"mount_path", "store/"}, {"engine", "native"},
             {"extra", json{{"root_path", root}, {"junk", 1}}.dump()}, {"remark", "first"}},
            admin_));
    EXPECT_TRUE(mounted("store"));

    // Stays null when no record matches, which the assertion after the loop turns into a clear
    // failure.
    json listed;
    for (const json& s : ok(get("/admin/storage/list", admin_))) {
        if (s["mount_path"] == "/store") listed = s;
    }
    ASSERT_TRUE(listed.is_object());
    EXPECT_EQ(listed["status"], "work");
    // The settings come back as text and are parsed before comparing, so key order and spacing
    // don't matter. "junk" is gone from them.
    EXPECT_EQ(json::parse(listed["extra"].get<std::string>()), (json{{"root_path", root}}));
    EXPECT_TRUE(listed.contains("UpdatedAt"));
    EXPECT_FALSE(listed.contains("token"));
    const std::uint64_t id = listed["id"];

    EXPECT_EQ(ok(post("/admin/storage/get", {{"id", id}}, admin_))["mount_path"], "/store");
    // 999 is far above the ids the few records of this suite reach.
    refused(post("/admin/storage/get", {{"id", 999}}, admin_), 500, "record not found");
    // An id sent as text is a malformed request, refused with 400 before it counts as an unknown
    // record.
    refused(post("/admin/storage/get", {{"id", "1"}}, admin_), 400);

    refused(post("/admin/storage/mount", {{"mount_path", "/nope"}, {"engine", "nope"}}, admin_), 500,
            "no storage named: nope");
    // The engine exists but its directory doesn't. The refusal must also leave nothing in the
    // tree, and its text isn't checked.
    json failed = post("/admin/storage/mount",
                       {{"mount_path", "/gone"}, {"engine", "native"},
                        {"extra", json{{"root_path", root + "/missing"}}.dump()}},
                       admin_);
    refused(failed, 500);
    EXPECT_FALSE(mounted("gone"));

    // A change of mount path moves the storage in the tree.
    listed["mount_path"] = "/moved";
    listed["remark"] = "second";
    ok(post("/admin/storage/update", listed, admin_));
    EXPECT_FALSE(mounted("store"));
    EXPECT_TRUE(mounted("moved"));
    EXPECT_EQ(ok(post("/admin/storage/get", {{"id", id}}, admin_))["remark"], "second");

    // The request names no wanted state: each call flips the present one, so the first disables
    // the storage and the second brings it back to "work".
    ok(post("/admin/storage/switch", {{"id", id}}, admin_));
    EXPECT_EQ(ok(post("/admin/storage/get", {{"id", id}}, admin_))["status"], "disabled");
    EXPECT_FALSE(mounted("moved"));
    ok(post("/admin/storage/switch", {{"id", id}}, admin_));
    EXPECT_EQ(ok(post("/admin/storage/get", {{"id", id}}, admin_))["status"], "work");
    EXPECT_TRUE(mounted("moved"));

    ok(post("/admin/storage/delete", {{"id", id}}, admin_));
    EXPECT_FALSE(mounted("moved"));
    // Repeating the delete is an error and not a quiet success.
    refused(post("/admin/storage/delete", {{"id", id}}, admin_), 500, "record not found");
    refused(post("/admin/storage/switch", {{"id", id}}, admin_), 500, "record not found");
}

// An id sent with a new record is never kept: one near SQLite's limit would
// leave no id for any later record.
TEST_F(StorageApiE2E, NewRecordsTakeTheirIdFromTheDatabase) {
    support::TempDir dir;
    // The largest signed 64-bit number, 2^63 - 1, kept as text so that it can be pasted into the
    // hand-written bodies.
    const std::string maxId = "9223372036854775807";
    // The settings are dumped twice: the inner dump gives their JSON text, the outer one puts it
    // in quotes and escapes it, so that it fits into the raw body as a string.
    ok(call("POST", "/admin/storage/mount", admin_,
            R"({"id":)" + maxId + R"(,"mount_path":"/big","engine":"native","extra":)" +
                json(json{{"root_path", dir.Path().string()}}.dump()).dump() + "}"));
    const std::uint64_t next = mountLocal("/next", dir.Path().string());
    // 1000 is merely a bound well above the number of records made here. An id taken from the
    // request would break it.
    EXPECT_LT(next, 1000u);
    // The listing includes "/big" itself, whose own id the mount call above didn't check.
    for (const json& s : ok(get("/admin/storage/list", admin_))) EXPECT_LT(s["id"].get<std::uint64_t>(), 1000u);

    // The same for folder settings: one with the huge id, one without, then every stored id is
    // checked.
    ok(call("POST", "/admin/folder/add_setting", admin_, R"({"id":)" + maxId + R"(,"folder":"/f1"})"));
    ok(post("/admin/folder/add_setting", {{"folder", "/f2"}}, admin_));
    for (const json& f : ok(get("/admin/folder/list_setting", admin_))) {
        EXPECT_LT(f["id"].get<std::uint64_t>(), 1000u) << f.dump();
    }
}

TEST_F(StorageApiE2E, StorageAddedDisabledIsStoredAndServedAsDisabled) {
    support::TempDir dir;
    ok(post("/admin/storage/mount",
            {{"mount_path", "/off"}, {"engine", "native"}, {"disabled", true},
             {"extra", json{{"root_path", dir.Path().string()}, {"junk", 1}}.dump()}},
            admin_));
    EXPECT_FALSE(mounted("off"));
    json stored;
    for (const json& s : ok(get("/admin/storage/list", admin_))) {
        if (s["mount_path"] == "/off") stored = s;
    }
    ASSERT_TRUE(stored.is_object());
    EXPECT_EQ(stored["disabled"], true);
    EXPECT_EQ(stored["status"], "disabled");
    // The unknown setting is dropped although the storage was never mounted, so the cleaning
    // doesn't depend on mounting.
    EXPECT_EQ(json::parse(stored["extra"].get<std::string>()), (json{{"root_path", dir.Path().string()}}));

    // The first switch of a record stored as disabled enables it, and the stored settings are
    // enough to mount it.
    ok(post("/admin/storage/switch", {{"id", stored["id"]}}, admin_));
    EXPECT_TRUE(mounted("off"));
}

TEST_F(StorageApiE2E, EngineNamesAndForms) {
    json names = ok(get("/admin/storage/listname", admin_));
    ASSERT_TRUE(names.is_array());
    std::vector<std::string> sorted = names.get<std::vector<std::string>>();
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"115disk", "alipan", "baidunetdisk", "native", "pellix"}));

    json forms = ok(get("/admin/storage/listform", admin_));
    ASSERT_TRUE(forms.is_object());
    // As many forms as engine names.
    EXPECT_EQ(forms.size(), names.size());
    ASSERT_TRUE(forms.contains("native")) << forms.dump();
    EXPECT_EQ(forms["native"]["extra"][0]["name"], "root_path") << forms["native"].dump();
}

TEST_F(StorageApiE2E, FolderSettings) {
    ok(post("/admin/folder/add_setting", {{"folder", "/docs"}, {"password", "p"}, {"topmd", "t"}}, admin_));
    // A folder can have one setting. The refusal carries the database's own message, so the test
    // looks for the word UNIQUE and not for a whole text.
    json second = post("/admin/folder/add_setting", {{"folder", "/docs"}}, admin_);
    refused(second, 500);
    EXPECT_NE(second["msg"].get<std::string>().find("UNIQUE"), std::string::npos) << second.dump();

    json found;
    for (const json& f : ok(get("/admin/folder/list_setting", admin_))) {
        if (f["folder"] == "/docs") found = f;
    }
    ASSERT_TRUE(found.is_object());
    const std::uint64_t id = found["id"];
    // Reading one record gives the same fields as the listing, the password's hash included.
    EXPECT_EQ(ok(post("/admin/folder/get_setting", {{"id", id}}, admin_)), found);
    refused(post("/admin/folder/get_setting", {{"id", 999}}, admin_), 500, "record not found");

    // The password is kept as a hash: a new one replaces it.
    const std::string hashOfP = found["password"];
    EXPECT_TRUE(hashOfP.starts_with("$argon2id$")) << hashOfP;
    // The new password goes out in plain text in the field that held the hash; the rest of the
    // record is sent back as it came.
    found["password"] = "q";
    found["write"] = true;
    ok(post("/admin/folder/update_setting", found, admin_));
    json updated = ok(post("/admin/folder/get_setting", {{"id", id}}, admin_));
    const std::string hashOfQ = updated["password"];
    EXPECT_TRUE(hashOfQ.starts_with("$argon2id$") && hashOfQ != hashOfP) << hashOfQ;
    // The new hash can't be foretold, so it is copied into the expected record. The comparison of
    // whole records then proves that nothing but the password and "write" changed.
    found["password"] = hashOfQ;
    EXPECT_EQ(updated, found);
    refused(post("/admin/folder/update_setting", {{"id", 999}, {"folder", "/x"}}, admin_), 500, "record not found");
    // "yes" is text where a boolean belongs, so the request is refused as malformed although the
    // id exists.
    refused(post("/admin/folder/update_setting", {{"id", id}, {"write", "yes"}}, admin_), 400);

    ok(post("/admin/folder/delete_setting", {{"id", id}}, admin_));
    refused(post("/admin/folder/get_setting", {{"id", id}}, admin_), 500, "record not found");
    refused(post("/admin/folder/delete_setting", {{"id", id}}, admin_), 500, "record not found");
}

TEST_F(StorageApiE2E, Preferences) {
    json display = ok(get("/admin/preference/display_get", admin_));
    EXPECT_EQ(display["template"]["video"].size(), 7u);
    EXPECT_EQ(display["data"].size(), 4u);

    // "exe" is dropped, while the repeated "mp4" stays: the three entries are stored as the text
    // "mp4,mp4". A brace with one string, such as the one for "picture", still makes a JSON array.
    ok(post("/admin/preference/display_update",
            {{"video", {"mp4", "exe", "mp4"}}, {"picture", {"png"}}, {"text", {"txt"}}, {"audio", {"mp3"}}}, admin_));
    // The answer is named before the loop on purpose. Looping over ok(...)["data"] would, before
    // C++23, hold a reference into a temporary that is already destroyed.
    const json updated = ok(get("/admin/preference/display_get", admin_));
    for (const json& p : updated["data"]) {
        if (p["key"] == "preview_video") {
            EXPECT_EQ(p["value"], "mp4,mp4");
        }
    }
    // A single text where a list is expected.
    refused(post("/admin/preference/display_update", {{"video", "mp4"}}, admin_), 400);

    json site = ok(get("/admin/preference/site_get", admin_));
    ASSERT_TRUE(site["data"].is_array()) << site.dump();
    // Seven rows, one for each field of the site_update request below.
    EXPECT_EQ(site["data"].size(), 7u);
    EXPECT_FALSE(site["data"][0].contains("term"));

    refused(post("/admin/preference/site_update", {{"global_sign", "yes"}}, admin_), 400);
    // The request's names are shorter than the stored keys: "title" is read back as "site_title"
    // and "notice" as "site_notice".
    ok(post("/admin/preference/site_update",
            {{"title", "Renamed"}, {"logo", ""}, {"favicon", ""}, {"domain", ""}, {"notice", "hi"},
             {"global_sign", false}, {"sign_expiration", 0}},
            admin_));
    const json renamed = ok(get("/admin/preference/site_get", admin_));
    for (const json& p : renamed["data"]) {
        if (p["key"] == "site_title") {
            EXPECT_EQ(p["value"], "Renamed");
        }
        if (p["key"] == "global_sign") {
            // Preferences are stored as text, so the boolean false comes back as the string
            // "false".
            EXPECT_EQ(p["value"], "false");
        }
    }
    EXPECT_EQ(ok(get("/preference", ""))["site_notice"], "hi");
    // The served page takes the new title without a restart.
    EXPECT_NE(server_->Client().Get("/any/page").body.find("<title>Renamed</title>"), std::string::npos);
}

}  // namespace
}  // namespace pellix::e2e
