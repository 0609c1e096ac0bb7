/*
 * Checks the stored preferences and the copy in memory that is served from them.
 * checkDefaultPreference, run in SetUp, fills an empty database with defaults and loads the copy;
 * UpdateSite and UpdateDisplay write the rows first and replace the copy only when the writes have
 * succeeded. CurrentPrefs, getPreviewType and getHost work from the copy, so a test that changes
 * rows directly has to call checkDefaultPreference before it looks. The copy is process-wide and
 * outlives a test, while each test has its own database file.
 */
#include "logic/preferences.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>

#include "model/db.hpp"
#include "unit/logic/init_test_db.hpp"

namespace pellix::logic {
namespace {

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(checkDefaultPreference().has_value()); }

    // Reads the rows by key past the copy in memory, so that a test can compare the two. A failed
    // read is recorded as a test failure and gives an empty map.
    static std::map<std::string, model::Preference> stored() {
        std::map<std::string, model::Preference> out;
        auto all = model::GetAllPreference();
        EXPECT_TRUE(all.has_value());
        for (auto& p : all.value_or(std::vector<model::Preference>{})) out[p.Key] = p;
        return out;
    }
    // Runs SQL on the database file beside the pool, as an operator's tool
    // would.
    void exec(const std::string& sql) {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open((db_.Dir() + "/test.db").c_str(), &raw), SQLITE_OK);
        char* err = nullptr;
        int rc = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &err);
        // SQLite leaves err null when the call succeeds, and a null char pointer must not be
        // streamed.
        EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
        // The message was allocated by SQLite and has to be released by it; null is accepted too.
        sqlite3_free(err);
        sqlite3_close(raw);
    }
    // Makes every later update of one key fail.
    void failUpdatesOf(const std::string& key) {
        // The trigger aborts the write with the text "store refused", which the tests look for in
        // the error. The key becomes part of the trigger's name, so it must be a plain word such
        // as site_notice. The trigger stays for the rest of the test.
        exec("CREATE TRIGGER fail_" + key + " BEFORE UPDATE ON preferences WHEN NEW.key = '" + key +
             "' BEGIN SELECT RAISE(ABORT, 'store refused'); END;");
    }

    pellix::testing::TempDatabase db_;
};

TEST_F(PreferencesTest, FirstStartStoresElevenDefaultsAndUsesThem) {
    // The number is Term: 1 marks the seven site settings that GetPreference returns, 2 the four
    // preview lists that GetDisplay returns.
    const std::map<std::string, std::pair<std::string, std::int64_t>> expected{
        {"site_title", {"Pellix", 1}},
        {"site_logo", {"", 1}},
        {"site_favicon", {"", 1}},
        {"site_domain", {"", 1}},
        {"site_notice", {"", 1}},
        {"global_sign", {"true", 1}},
        {"sign_expiration", {"0", 1}},
        {"preview_video", {"avi,flv,mkv,mov,mp4,rmvb,webm", 2}},
        {"preview_picture", {"bmp,gif,ico,jpeg,jpg,png,svg,swf,tiff,webp", 2}},
        {"preview_text",
         {"ass,bat,c,conf,cpp,go,h,hpp,htm,html,ini,java,js,log,lrc,md,php,py,rs,sh,sql,srt,tsx,txt,vtt,vue,xml,"
          "yaml,yml",
          2}},
        {"preview_audio", {"flac,m4a,mp3,ogg,opus,wav,wma", 2}},
    };
    auto all = stored();
    // Compared before the loop, because all[key] would add a missing key and change the size.
    ASSERT_EQ(all.size(), expected.size());
    for (const auto& [key, want] : expected) {
        EXPECT_EQ(all[key].Value, want.first) << key;
        EXPECT_EQ(all[key].Term, want.second) << key;
    }
    auto p = CurrentPrefs();
    EXPECT_EQ(p->Title, "Pellix");
    EXPECT_TRUE(p->GlobalSign);
    EXPECT_EQ(p->SignExpiration, 0);
    EXPECT_EQ(p->Picture.size(), 10u);

    auto site = GetPreference();
    ASSERT_TRUE(site.has_value());
    EXPECT_EQ(site->size(), 7u);
    EXPECT_EQ(site->at("global_sign"), "true");

    auto display = GetDisplay();
    ASSERT_TRUE(display.has_value());
    EXPECT_EQ(display->Template.Text.size(), 29u);
    EXPECT_EQ(display->Data.size(), 4u);
    EXPECT_EQ(msg::ToJson(*display)["data"][0].dump(), R"({"key":"preview_video","value":"avi,flv,mkv,mov,mp4,rmvb,webm"})");
}

TEST_F(PreferencesTest, PreviewTypeOfNames) {
    // The part behind the last dot decides, whatever its case: Movie.MP4 is a video and
    // archive.tar.gz is judged by gz. A leading dot is no exception, so .mp4 alone is a video, and
    // .bashrc stays unmatched because no list has bashrc. An extension in a folder's name must not
    // count for the file.
    struct Case {
        const char* name;
        std::int64_t kind;
    } cases[] = {
        {"Movie.MP4", kPreviewVideo}, {"photo.JPG", kPreviewPicture}, {"song.flac", kPreviewAudio},
        {"notes.txt", kPreviewText},  {"c.yml", kPreviewText},        {"archive.tar.gz", kPreviewOther},
        {"README", kPreviewOther},    {".bashrc", kPreviewOther},     {"trailing.", kPreviewOther},
        {"", kPreviewOther},          {"dir.mp4/file", kPreviewOther}, {"dir.mp4\\file", kPreviewOther},
        {"/a/b/.mp4", kPreviewVideo}, {"x.Mp3", kPreviewAudio},       {"x.exe", kPreviewOther},
    };
    for (const auto& c : cases) EXPECT_EQ(getPreviewType(c.name), c.kind) << c.name;
}

TEST_F(PreferencesTest, LoadingStoredValues) {
    // These writes change only the rows; the copy in memory follows with the next
    // checkDefaultPreference.
    for (auto [key, value] : {std::pair{"site_title", ""}, {"global_sign", "TRUE"},
                              {"sign_expiration", "12h"}, {"preview_audio", ""},
                              {"preview_video", "mp4,,MKV"}, {"site_domain", "https://files.example"}})
        ASSERT_TRUE(model::UpdatePreference(key, value).has_value());
    exec("DELETE FROM preferences WHERE key = 'site_notice'; "
         "INSERT INTO preferences(key, value, term) VALUES ('unknown', 'x', 1);");

    ASSERT_TRUE(checkDefaultPreference().has_value());
    auto p = CurrentPrefs();
    EXPECT_EQ(p->Title, "Pellix");
    EXPECT_FALSE(p->GlobalSign);  // only the exact text "true" turns signing on
    // The text 12h is not a number as a whole, so it counts as 0 and not as 12.
    EXPECT_EQ(p->SignExpiration, 0);
    EXPECT_EQ(p->Domain, "https://files.example");
    // Splitting an empty text gives one empty element, not an empty list.
    EXPECT_EQ(p->Audio, std::vector<std::string>{""});
    EXPECT_EQ(p->Video, (std::vector<std::string>{"mp4", "", "MKV"}));
    EXPECT_EQ(stored().count("site_notice"), 0u);  // a missing key is not recreated
    EXPECT_EQ(getPreviewType("a.mp3"), kPreviewOther);
    EXPECT_EQ(getPreviewType("a.mkv"), kPreviewOther);  // stored upper case never matches
    EXPECT_EQ(getPreviewType("a.mp4"), kPreviewVideo);

    // The whole text must be a signed 64-bit number. 9223372036854775807 is the largest that fits;
    // one more overflows and gives 0, as do a leading space and a double sign. Negative values are
    // kept.
    for (auto [text, hours] : {std::pair<const char*, std::int64_t>{"-3", -3}, {"+5", 5}, {"9223372036854775807", INT64_MAX},
                               {"9223372036854775808", 0}, {" 1", 0}, {"+-1", 0}}) {
        ASSERT_TRUE(model::UpdatePreference("sign_expiration", text).has_value());
        ASSERT_TRUE(checkDefaultPreference().has_value());
        EXPECT_EQ(CurrentPrefs()->SignExpiration, hours) << text;
    }
}

TEST_F(PreferencesTest, UpdateDisplayKeepsOnlyDefaultExtensions) {
    ASSERT_TRUE(UpdateDisplay({"mp4", "exe", "mp4", "MKV"}, {}, {"md", "txt"}, {"mp3"}).has_value());
    auto all = stored();
    // exe is not among the defaults and MKV does not match the lower-case mkv, so both are
    // dropped. The repeated mp4 is kept twice.
    EXPECT_EQ(all["preview_video"].Value, "mp4,mp4");
    EXPECT_EQ(all["preview_picture"].Value, "");
    EXPECT_EQ(all["preview_text"].Value, "md,txt");
    EXPECT_EQ(all["preview_audio"].Value, "mp3");
    EXPECT_EQ(CurrentPrefs()->Video, (std::vector<std::string>{"mp4", "mp4"}));
    // The update leaves an empty list in memory, whereas loading the same empty row would give one
    // empty element. Neither matches jpg.
    EXPECT_TRUE(CurrentPrefs()->Picture.empty());
    EXPECT_EQ(getPreviewType("x.exe"), kPreviewOther);
    // Extensions dropped from every list are no longer previewed, at once.
    EXPECT_EQ(getPreviewType("x.jpg"), kPreviewOther);
    EXPECT_EQ(getPreviewType("x.avi"), kPreviewOther);
    EXPECT_EQ(getPreviewType("x.MKV"), kPreviewOther);
    EXPECT_EQ(getPreviewType("x.txt"), kPreviewText);

    // Loading again must not bring the defaults back for lists that were cut down or emptied.
    ASSERT_TRUE(checkDefaultPreference().has_value());
    EXPECT_EQ(getPreviewType("x.jpg"), kPreviewOther);
    EXPECT_EQ(getPreviewType("x.avi"), kPreviewOther);
    EXPECT_EQ(getPreviewType("x.mp4"), kPreviewVideo);
    EXPECT_EQ(getPreviewType("x.md"), kPreviewText);
}

TEST_F(PreferencesTest, UpdateSiteStoresAllAndShowsTheDisplayNameForAnEmptyTitle) {
    ASSERT_TRUE(UpdateSite({"", "/logo.png", "/fav.ico", "https://d.example", "hi", false, 48}).has_value());
    auto all = stored();
    // The row keeps the empty title; the display name is filled in only in the copy in memory, as
    // the check of Title below shows.
    EXPECT_EQ(all["site_title"].Value, "");
    EXPECT_EQ(all["site_logo"].Value, "/logo.png");
    EXPECT_EQ(all["global_sign"].Value, "false");
    EXPECT_EQ(all["sign_expiration"].Value, "48");
    auto p = CurrentPrefs();
    EXPECT_EQ(p->Title, "Pellix");
    EXPECT_EQ(p->Favicon, "/fav.ico");
    EXPECT_EQ(p->Domain, "https://d.example");
    EXPECT_EQ(p->Notice, "hi");
    EXPECT_FALSE(p->GlobalSign);
    EXPECT_EQ(p->SignExpiration, 48);
    EXPECT_EQ(p->Video.size(), 7u);  // display lists untouched

    // A key without a record is not created and is no error.
    exec("DELETE FROM preferences WHERE key = 'site_logo';");
    ASSERT_TRUE(UpdateSite({"T", "L", "", "", "", true, 0}).has_value());
    EXPECT_EQ(stored().count("site_logo"), 0u);
    EXPECT_EQ(CurrentPrefs()->Title, "T");
}

TEST_F(PreferencesTest, AFailedStoreLeavesMemoryUnchanged) {
    // The title is stored before the notice, so the failure comes after some rows have already
    // changed.
    failUpdatesOf("site_notice");
    auto site = UpdateSite({"New", "", "", "", "n", false, 1});
    ASSERT_FALSE(site.has_value());
    EXPECT_NE(site.error().text.find("store refused"), std::string::npos) << site.error().text;
    EXPECT_EQ(stored()["site_title"].Value, "New");  // earlier keys stay stored
    // The copy is replaced only after the last write, so readers keep the old title although the
    // row already says New.
    EXPECT_EQ(CurrentPrefs()->Title, "Pellix");
    EXPECT_TRUE(CurrentPrefs()->GlobalSign);

    // The trigger on site_notice is still there but fires for that key alone, so the display
    // update gets as far as preview_text.
    failUpdatesOf("preview_text");
    auto display = UpdateDisplay({"mp4"}, {"png"}, {"txt"}, {"mp3"});
    ASSERT_FALSE(display.has_value());
    EXPECT_EQ(stored()["preview_video"].Value, "mp4");
    EXPECT_EQ(CurrentPrefs()->Video.size(), 7u);
    EXPECT_EQ(getPreviewType("a.avi"), kPreviewVideo);
}

TEST_F(PreferencesTest, HostForLinks) {
    struct Case {
        const char* scheme;
        const char* expected;
    } cases[] = {
        {"http", "http://files.local:8888"},
        {"https", "https://files.local:8888"},
    };
    for (const auto& c : cases) EXPECT_EQ(getHost({c.scheme, "files.local:8888"}), c.expected);
    // The third member is a base path, added behind the host.
    EXPECT_EQ(getHost({"https", "example.org", "/pellix"}), "https://example.org/pellix");
    ASSERT_TRUE(UpdateSite({"", "", "", "https://cdn.example/", "", true, 0}).has_value());
    // A configured domain replaces scheme, host and base path alike, and its trailing slash stays.
    EXPECT_EQ(getHost({"http", "files.local"}), "https://cdn.example/");  // as configured, not reshaped
    EXPECT_EQ(getHost({"http", "files.local", "/pellix"}), "https://cdn.example/");
}

// Readers racing administrator updates see one whole snapshot or the other.
TEST_F(PreferencesTest, ReadersNeverSeeAMixedSnapshot) {
    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    std::thread reader([&] {
        while (!done) {
            auto p = CurrentPrefs();
            // The logo is empty only until the first update, when the title is still Pellix; that
            // state is left out, as the two differ there rightly.
            if (p->Title != p->Logo && p->Logo != "") ++mixed;
            // Site updates write one letter to all texts, with 1 hour for A and 2 for B. An A next
            // to a B or a 2 would come from a half-replaced copy.
            if (p->Logo == "A" && (p->Notice != "A" || p->SignExpiration != 1)) ++mixed;
            if (p->Logo == "B" && (p->Notice != "B" || p->SignExpiration != 2)) ++mixed;
            (void)getPreviewType("a.mp4");
        }
    });
    for (int i = 0; i < 40; ++i) {
        const char* v = i % 2 ? "A" : "B";
        ASSERT_TRUE(UpdateSite({v, v, v, v, v, true, i % 2 ? 1 : 2}).has_value());
        // The video list switches between mp4 and avi, so getPreviewType may rightly answer either
        // way. The reader drops its result and calls it only to read the lists while they are
        // replaced.
        ASSERT_TRUE(UpdateDisplay({i % 2 ? "mp4" : "avi"}, {"png"}, {"txt"}, {"mp3"}).has_value());
    }
    // Must come before the join, since the reader loops until it sees the flag.
    done = true;
    reader.join();
    EXPECT_EQ(mixed.load(), 0);
}

}  // namespace
}  // namespace pellix::logic
