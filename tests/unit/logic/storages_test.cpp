/*
 * Takes storage records through their whole life, from loading and mounting through updating,
 * switching and deleting to renewing tokens, against a real database file and the process-wide
 * table of mounts. A test typically puts a record in place through the fixture, calls one
 * lifecycle function, then compares what is mounted (mountedAt) with what is stored (reread). Both
 * sides are checked because they can differ: a mount that fails may still be entered, and a record
 * may be saved although its update reports an error. The counting engine shows whether an instance
 * was kept, mounted again or replaced.
 */
#include "logic/storages.hpp"

#include <gtest/gtest.h>

#include "unit/logic/storages_fixture.hpp"

namespace pellix::logic {
namespace {

using testing::Counting;

class StoragesTest : public testing::StorageFixture {
protected:
    std::string rootJson(const std::string& path) {
        return util::DumpJson(util::Json{{"root_path", path}});
    }
    // Reads the record anew, so that a test sees what was stored and not its own copy. A failed
    // read is reported and gives a default record, which lets the remaining checks run.
    static model::Storage reread(std::uint64_t id) {
        auto r = model::GetStorage(id);
        EXPECT_TRUE(r) << r.error().text;
        return r ? *r : model::Storage{};
    }
};

TEST_F(StoragesTest, LoadAllMountsEnabledRecordsAndReportsFailures) {
    dir.Mkdir("ok");
    const auto ok = stored("/ok", "native", rootJson(dir / "ok"));
    // The folder is never created, so the engine is found and its settings are read, and only the
    // mount itself fails.
    const auto broken = stored("/broken", "native", rootJson(dir / "removed"));
    const auto unknown = stored("/unknown", "nosuch", "{}", false, "work");
    const auto off = stored("/off", "native", rootJson(dir / "ok"), true, "disabled");
    const auto badExtra = stored("/bad", "native", "not json");

    // Has to be in place before the load, since it collects only what is written while it lives.
    testing::LogCapture log(log::ConsoleSugar());
    loadAllStorage();

    EXPECT_TRUE(mountedAt("/ok"));
    EXPECT_TRUE(mountedAt("/broken"));  // entered although its mount failed
    EXPECT_FALSE(mountedAt("/unknown"));
    EXPECT_FALSE(mountedAt("/off"));
    EXPECT_FALSE(mountedAt("/bad"));

    // The same text is expected twice: as the stored status of the record and at the end of its
    // log line.
    const std::string mountErr = "native mount err: stat " + (dir / "removed") + ": no such file or directory";
    EXPECT_EQ(reread(ok.ID).Status, "work");
    EXPECT_EQ(reread(broken.ID).Status, mountErr);
    // No engine was there to mount, so the status stays as it was stored.
    EXPECT_EQ(reread(unknown.ID).Status, "work");
    EXPECT_EQ(reread(off.ID).Status, "disabled");

    const std::string text = log.Text();
    EXPECT_NE(text.find("error\tload storage: [/broken], engine: [native], " + mountErr), std::string::npos) << text;
    EXPECT_NE(text.find("error\tload storage: [/unknown], engine: [nosuch], failed get engine:nosuch"),
              std::string::npos)
        << text;
    // Only the start of the line is compared, because the rest is the settings reader's own
    // wording.
    EXPECT_NE(text.find("error\tload storage: [/bad], engine: [native], "), std::string::npos) << text;
    // Four records are enabled (ok, broken, unknown and bad) and one of them mounts. The disabled
    // one is not part of the total.
    EXPECT_NE(text.find("info\tload storage success: [1/4]"), std::string::npos) << text;
}

TEST_F(StoragesTest, LoadAllReportsAnUnreadableTable) {
    // With the database closed, the query for the enabled records fails before there is anything
    // to mount.
    model::CloseDb();
    testing::LogCapture log(log::ConsoleSugar());
    loadAllStorage();
    EXPECT_NE(log.Text().find("error\tfailed get enabled storages: "), std::string::npos) << log.Text();
    // Opened again so that TearDown finds the database as SetUp left it.
    ASSERT_TRUE(model::OpenDb(dir / "test.db"));
}

TEST_F(StoragesTest, MountStoresStandardPathAndOnlyTheEnginesSettings) {
    dir.Mkdir("docs");
    model::Storage add;
    // Neither a leading slash nor a clean end: the path is stored as "/docs".
    add.MountPath = "docs/";
    add.Engine = "native";
    // The native engine has no use for "junk" and "other", so they must be gone from the stored
    // text, which is compared as a whole below.
    add.Extra = util::DumpJson(util::Json{{"junk", 1}, {"root_path", dir / "docs"}, {"other", "x"}});
    add.Status = "whatever";
    ASSERT_TRUE(MountStorage(add));

    auto all = model::GetAllStorage();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 1u);
    EXPECT_EQ((*all)[0].MountPath, "/docs");
    EXPECT_EQ((*all)[0].Status, "work");
    EXPECT_EQ((*all)[0].Extra, util::DumpJson(util::Json{{"root_path", dir / "docs"}}));
    ASSERT_TRUE(mountedAt("/docs"));
    EXPECT_EQ(mountedAt("/docs")->GetData()->ID, (*all)[0].ID);  // its renewals are stored
}

TEST_F(StoragesTest, MountFailuresLeaveNothingBehind) {
    // An empty error means that only the failure itself is checked, not its wording.
    struct Case {
        const char* engine;
        std::string extra;
        std::string error;
    };
    const Case cases[] = {
        {"native", rootJson(dir / "missing"),
         "native mount err: stat " + (dir / "missing") + ": no such file or directory"},
        {"nosuch", "{}", "no storage named: nosuch"},
        {"counting", R"({"fail_mount": "yes"})", ""},  // wrong type: the reader's error
        {"native", "[1]", ""},
        {"pellix", R"({"url": "http://127.0.0.1:1", "root_path": "/"})", ""},  // nobody listens
    };
    // All cases share the mount path "/x", so anything a failed mount left behind would be in the
    // way of the next case.
    for (const Case& c : cases) {
        model::Storage add;
        add.MountPath = "/x";
        add.Engine = c.engine;
        add.Extra = c.extra;
        auto r = MountStorage(add);
        ASSERT_FALSE(r) << c.engine << " " << c.extra;
        if (!c.error.empty()) {
            EXPECT_EQ(r.error().text, c.error);
        }
        EXPECT_FALSE(mountedAt("/x"));
        EXPECT_TRUE(model::GetAllStorage()->empty());
    }
}

TEST_F(StoragesTest, MountRefusesATakenMountPathBeforeMounting) {
    model::Storage first;
    first.MountPath = "/m";
    first.Engine = "counting";
    first.Extra = "{}";
    ASSERT_TRUE(MountStorage(first));
    auto original = testing::StorageFixture::counting("/m");
    ASSERT_TRUE(original);

    model::Storage second = first;
    // Becomes "/m" before it is compared, so another spelling of a taken path is refused as well.
    second.MountPath = "m/";
    auto r = MountStorage(second);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "mount path already in use: /m");
    EXPECT_EQ(mountedAt("/m"), original);
    // Still the one mount of its own: the refused request neither replaced the first instance nor
    // mounted it again.
    EXPECT_EQ(original->mounts, 1);
    EXPECT_EQ(model::GetAllStorage()->size(), 1u);

    // A disabled record holds its mount path too.
    stored("/off", "counting", "{}", true, "disabled");
    // Nothing is mounted at "/off", so the refusal has to come from the stored record.
    second.MountPath = "/off";
    EXPECT_FALSE(MountStorage(second));
}

TEST_F(StoragesTest, UpdateRemountsTheSameInstance) {
    auto rec = stored("/a", "counting", R"({"name":"one"})");
    ASSERT_TRUE(LoadStorage(rec));
    auto instance = counting("/a");
    ASSERT_TRUE(instance);

    rec.Remark = "changed";
    // Makes the second mount fail after the first succeeded. The error is returned, yet the
    // changed record is saved and the instance stays mounted, with the error as its status.
    rec.Extra = R"({"fail_mount": true})";
    auto r = UpdateStorage(rec);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "counting mount failed");
    EXPECT_EQ(counting("/a"), instance);
    // One mount by LoadStorage, one by UpdateStorage.
    EXPECT_EQ(instance->mounts, 2);
    EXPECT_EQ(reread(rec.ID).Status, "counting mount failed");
    EXPECT_EQ(reread(rec.ID).Remark, "changed");
    // The new settings are laid over those the instance had: "name" is still "one" although the
    // update did not mention it.
    EXPECT_EQ(instance->GetExtra().Json(), R"({"name":"one","fail_mount":true,"expire_seconds":0,"mount_token":""})");

    // A new mount path moves it.
    rec.MountPath = "b/";
    // Must say false outright, because a key that is left out keeps its earlier value, here true.
    rec.Extra = R"({"fail_mount": false})";
    ASSERT_TRUE(UpdateStorage(rec));
    EXPECT_FALSE(mountedAt("/a"));
    EXPECT_EQ(counting("/b"), instance);
    EXPECT_EQ(reread(rec.ID).MountPath, "/b");
    EXPECT_EQ(reread(rec.ID).Status, "work");
}

TEST_F(StoragesTest, UpdateFailures) {
    model::Storage missing;
    missing.ID = 99;
    auto r = UpdateStorage(missing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, model::kRecordNotFound);

    // Stored but never loaded, so there is no instance to mount again. The error comes after the
    // record was written.
    auto notMounted = stored("/never", "counting", "{}");
    notMounted.Remark = "r";
    r = UpdateStorage(notMounted);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "no mount path for an storage is: /never");
    EXPECT_EQ(reread(notMounted.ID).Remark, "r");  // saved all the same

    // Here the order is the other way round: an unknown engine is refused before anything is
    // written, so the stored record keeps its old engine.
    auto other = stored("/other", "counting", "{}");
    other.Engine = "nosuch";
    r = UpdateStorage(other);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "no storage named: nosuch");
    EXPECT_EQ(reread(other.ID).Engine, "counting");

    auto taken = stored("/taken", "counting", "{}");
    taken.MountPath = "/other";
    EXPECT_FALSE(UpdateStorage(taken));  // the database's unique mount path
    EXPECT_EQ(reread(taken.ID).MountPath, "/taken");
}

TEST_F(StoragesTest, UpdateToAnotherEngineMountsAFreshInstance) {
    dir.Mkdir("d");
    auto rec = stored("/e", "counting", "{}");
    ASSERT_TRUE(LoadStorage(rec));
    // A counting instance cannot serve as a native one, so the update has to put a new instance in
    // its place.
    rec.Engine = "native";
    rec.Extra = rootJson(dir / "d");
    ASSERT_TRUE(UpdateStorage(rec));
    auto now = mountedAt("/e");
    ASSERT_TRUE(now);
    EXPECT_EQ(now->GetConfig().Name, "native");
}

TEST_F(StoragesTest, UpdateThatDisablesRemovesTheMount) {
    auto rec = stored("/a", "counting", "{}");
    ASSERT_TRUE(LoadStorage(rec));
    rec.Disabled = true;
    // Path and switch change together: the mount at the old path must go, and none may appear at
    // the new one.
    rec.MountPath = "/moved";
    ASSERT_TRUE(UpdateStorage(rec));
    EXPECT_FALSE(mountedAt("/a"));
    EXPECT_FALSE(mountedAt("/moved"));
    EXPECT_TRUE(reread(rec.ID).Disabled);
}

TEST_F(StoragesTest, SwitchOffAndOnAgain) {
    auto rec = stored("/s", "counting", "{}");
    ASSERT_TRUE(LoadStorage(rec));
    // Holding the pointer keeps the old instance alive, so the new one cannot get the same address
    // and the comparison below is meaningful.
    auto first = mountedAt("/s");

    ASSERT_TRUE(SwitchStorage(rec.ID));
    EXPECT_FALSE(mountedAt("/s"));
    EXPECT_TRUE(reread(rec.ID).Disabled);
    EXPECT_EQ(reread(rec.ID).Status, "disabled");

    ASSERT_TRUE(SwitchStorage(rec.ID));
    ASSERT_TRUE(mountedAt("/s"));
    EXPECT_NE(mountedAt("/s"), first);
    EXPECT_FALSE(reread(rec.ID).Disabled);
    EXPECT_EQ(reread(rec.ID).Status, "work");

    EXPECT_EQ(SwitchStorage(12345).error().text, model::kRecordNotFound);
}

TEST_F(StoragesTest, SwitchOnWithAFailingMountStillEntersIt) {
    // Starts out disabled, so the switch turns it on and runs into the failing mount.
    auto rec = stored("/f", "counting", R"({"fail_mount": true})", true, "disabled");
    auto r = SwitchStorage(rec.ID);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "counting mount failed");
    EXPECT_TRUE(mountedAt("/f"));
    EXPECT_EQ(reread(rec.ID).Status, "counting mount failed");
    // The failure does not undo the switch: the record remains enabled and carries the error as
    // its status.
    EXPECT_FALSE(reread(rec.ID).Disabled);
}

TEST_F(StoragesTest, DeleteRemovesMountAndRecord) {
    auto on = stored("/on", "counting", "{}");
    ASSERT_TRUE(LoadStorage(on));
    // Has no mount, which must not keep its record from being deleted.
    auto off = stored("/off", "counting", "{}", true, "disabled");
    ASSERT_TRUE(DeleteStorage(on.ID));
    EXPECT_FALSE(mountedAt("/on"));
    EXPECT_EQ(model::GetStorage(on.ID).error().text, model::kRecordNotFound);
    ASSERT_TRUE(DeleteStorage(off.ID));
    EXPECT_EQ(model::GetStorage(off.ID).error().text, model::kRecordNotFound);
    EXPECT_EQ(DeleteStorage(on.ID).error().text, model::kRecordNotFound);
}

TEST_F(StoragesTest, GetStorageByMountPathIsExact) {
    // Mounted in memory only. The folder above a mount point is not itself a mount, so asking for
    // "/a" is an error.
    mountCounting("/a/b");
    EXPECT_TRUE(GetStorageByMountPath("/a/b"));
    auto r = GetStorageByMountPath("/a");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "no mount path for an storage is: /a");
}

TEST_F(StoragesTest, SyncUpdateStorageWritesOnlyChangedTokens) {
    auto rec = stored("/t", "counting", "{}");
    ASSERT_TRUE(LoadStorage(rec));
    auto instance = mountedAt("/t");

    SyncUpdateStorage(*instance, "tok1");
    EXPECT_EQ(instance->GetData()->Token, "tok1");
    const auto afterFirst = reread(rec.ID);
    EXPECT_EQ(afterFirst.Token, "tok1");

    // Overwrite the stored token behind the engine's back: an unchanged token
    // must not write the record again.
    auto changed = afterFirst;
    // The instance still holds "tok1" while the record now says "db-only". Sending "tok1" again
    // matches the instance's copy, so nothing is written and "db-only" survives.
    changed.Token = "db-only";
    ASSERT_TRUE(model::Save(changed));
    SyncUpdateStorage(*instance, "tok1");
    EXPECT_EQ(reread(rec.ID).Token, "db-only");

    // A renewal writes the token alone: a change the administrator stored
    // after the engine took its copy of the record stays.
    auto edited = reread(rec.ID);
    edited.Remark = "edited meanwhile";
    ASSERT_TRUE(model::Save(edited));
    // Has to differ from "tok1", or the renewal would be skipped as unchanged.
    SyncUpdateStorage(*instance, "tok3");
    EXPECT_EQ(reread(rec.ID).Remark, "edited meanwhile");
    EXPECT_EQ(reread(rec.ID).Token, "tok3");

    // An instance not yet stored keeps the token in memory only.
    auto fresh = mountCounting("/fresh");
    SyncUpdateStorage(*fresh, "tok2");
    EXPECT_EQ(fresh->GetData()->Token, "tok2");
    // The single record is the one of "/t": the token of "/fresh" did not create another.
    EXPECT_EQ(model::GetAllStorage()->size(), 1u);
}

// A storage added while the server runs is stored with the token its mount
// obtained, and its later renewals reach the database like any other's.
TEST_F(StoragesTest, StorageAddedWhileRunningKeepsItsTokensStored) {
    model::Storage rec;
    rec.MountPath = "/added";
    rec.Engine = Counting::kName;
    // Makes the engine hand over a token during its mount, before the record is in the database.
    // The token is then only in the instance's data and has to be taken from there when the record
    // is stored.
    rec.Extra = R"({"mount_token":"signed-in"})";
    ASSERT_TRUE(MountStorage(rec));
    const model::Storage stored = model::GetAllStorage()->at(0);
    EXPECT_EQ(stored.Token, "signed-in");

    // Reaches the database only if the mounted instance learned the ID its record was given.
    SyncUpdateStorage(*mountedAt("/added"), "renewed");
    EXPECT_EQ(reread(stored.ID).Token, "renewed");
}

}  // namespace
}  // namespace pellix::logic
