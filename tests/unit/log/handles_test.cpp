/*
 * Drives the logging handles Sugar, FieldError and ConsoleSugar from the outside. A test sets the
 * shared logging state with InitCore, writes entries, then reads the log file or the captured
 * console streams and compares lines. InitCore has to come before the entries it should affect,
 * and it is called again for each table row.
 */
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/log.hpp"
#include "temp_dir.hpp"

namespace pellix::log {
namespace {

// Splits text into lines without their line feeds. Text after the last line feed is not returned
// but fails the test, while the caller still gets the complete lines. Empty text gives no lines
// and no failure.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // For "a\nb\n", start moves from 0 to 2 to 4, which equals the size, so the check after the
    // loop passes.
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(text.substr(start, nl - start));
    }
    EXPECT_EQ(start, text.size()) << "last line not ended by a line feed";
    return lines;
}

// GoogleTest calls TearDown before it destroys the fixture, so logging has left the directory by
// the time TempDir removes it.
class HandlesTest : public ::testing::Test {
protected:
    // Later tests must not write into this test's removed directory.
    void TearDown() override { InitCore(Settings{}); }

    // Must stay above file, whose initializer uses it.
    logtest::TempDir dir;
    std::string file = dir / "logs/run.log";  // the directory does not exist yet
};

// Current local time in the layout of an entry's stamp, to the second. It follows TZ, so a
// ScopedTz in force also applies here.
std::string LocalStamp() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

TEST_F(HandlesTest, LineFormatInFile) {
    // POSIX offsets count westward, so "XYZ-8" lies eight hours east of UTC and an entry stamped
    // in UTC would not match.
    const logtest::ScopedTz tz("XYZ-8");

    InitCore(Settings{.enable = true, .filename = file});
    // The second may turn while the entries are written, so the time is taken on both sides and a
    // stamp may equal either one.
    const std::string before = LocalStamp();
    Sugar().info("[CACHE] list path: {}", "/docs");
    FieldError("[Recovery from panic]",
               {{"error", "boom \"x\"\n"},
                {"request", "GET / HTTP/1.1\r\nHost: a\r\n\r\n"},
                {"nested", util::Json{{"z", 1}, {"a", {1, "two"}}}},
                {"bad", "\xff"}});
    const std::string after = LocalStamp();

    const std::vector<std::string> lines = Lines(logtest::ReadFile(file));
    ASSERT_EQ(lines.size(), 2u);
    // Group 1 is the stamp and group 2 the rest of the line, tabs included.
    const std::regex layout(R"(^\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\]\t(.*)$)");
    const std::string want[] = {
        "[INFO]\t[CACHE] list path: /docs",
        "[ERROR]\t[Recovery from panic]\t"
        R"({"error": "boom \"x\"\n", "request": "GET / HTTP/1.1\r\nHost: a\r\n\r\n", )"
        R"("nested": {"z": 1, "a": [1, "two"]}, "bad": )" "\"\uFFFD\"}",
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, layout)) << lines[i];
        EXPECT_TRUE(m[1] == before || m[1] == after) << m[1] << " not in [" << before << ", " << after << "]";
        EXPECT_EQ(m[2], want[i]);
    }
}

// FieldError logs at error level, hence two [ERROR] words in each row. ConsoleSugar's entry obeys
// the threshold in the file too: its [INFO] is gone at levels 1 and 2. Level 5 gives the same
// result as 0.
TEST_F(HandlesTest, LevelSettingSetsThreshold) {
    const struct {
        std::int64_t level;
        std::vector<std::string> words;
    } cases[] = {
        {-1, {"[DEBUG]", "[INFO]", "[WARN]", "[ERROR]", "[ERROR]"}},
        {0, {"[INFO]", "[WARN]", "[ERROR]", "[ERROR]"}},
        {1, {"[WARN]", "[ERROR]", "[ERROR]"}},
        {2, {"[ERROR]", "[ERROR]"}},
        {5, {"[INFO]", "[WARN]", "[ERROR]", "[ERROR]"}},
    };
    for (const auto& c : cases) {
        // A separate file for each level keeps the lines of earlier rows out of the count.
        const std::string path = dir / ("level" + std::to_string(c.level) + ".log");
        InitCore(Settings{.enable = true, .filename = path, .level = c.level});
        ::testing::internal::CaptureStdout();  // ConsoleSugar always reaches the console
        Sugar().debug("d");
        ConsoleSugar().info("i");
        Sugar().warn("w");
        Sugar().error("e");
        FieldError("f", {});
        ::testing::internal::GetCapturedStdout();

        std::vector<std::string> words;
        for (const std::string& line : Lines(logtest::ReadFile(path))) {
            const std::size_t tab = line.find('\t');
            // Takes the second column. With the first tab at 21 and the next at 28, it copies 6
            // characters from 22, "[INFO]".
            words.push_back(line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1));
        }
        EXPECT_EQ(words, c.words) << "Level " << c.level;
    }
}

// ConsoleSugar reaches the console in all four rows, the other two handles only with toStdout. The
// file receives all three handles, or nothing at all.
TEST_F(HandlesTest, OutputsPerHandle) {
    const struct {
        bool enable, toStdout;
        std::vector<std::string> console, file;
    } cases[] = {
        {false, false, {"console"}, {}},
        {true, false, {"console"}, {"sugar", "field", "console"}},
        {false, true, {"sugar", "field", "console"}, {}},
        {true, true, {"sugar", "field", "console"}, {"sugar", "field", "console"}},
    };
    for (const auto& c : cases) {
        const std::string path = dir / ("out" + std::to_string(c.enable) + std::to_string(c.toStdout) + ".log");
        InitCore(Settings{.enable = c.enable, .filename = path, .toStdout = c.toStdout});
        ::testing::internal::CaptureStdout();
        Sugar().info("sugar");
        FieldError("field", {});
        ConsoleSugar().info("console");
        const std::string console = ::testing::internal::GetCapturedStdout();

        auto messages = [](const std::string& text) {
            std::vector<std::string> out;
            // The message is what follows the last tab. This works for FieldError because an empty
            // field list adds no column.
            for (const std::string& line : Lines(text)) out.push_back(line.substr(line.rfind('\t') + 1));
            return out;
        };
        EXPECT_EQ(messages(console), c.console) << "enable " << c.enable << " stdout " << c.toStdout;
        // With enable off, the file must not even be created.
        EXPECT_EQ(std::filesystem::exists(path), c.enable);
        if (c.enable) {
            EXPECT_EQ(messages(logtest::ReadFile(path)), c.file);
        }
    }
}

TEST_F(HandlesTest, UnwritableFileIsReportedAndLoggingGoesOn) {
    // A regular file where the log directory should be.
    const std::string blocker = dir / "blocker";
    { std::ofstream(blocker) << "x"; }
    // The parent of the log file is a regular file, so neither the directory nor the log can be
    // made. Console output is on to show that entries still arrive there.
    InitCore(Settings{.enable = true, .filename = blocker + "/run.log", .toStdout = true});

    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    Sugar().info("first");
    Sugar().info("second");
    const std::string console = ::testing::internal::GetCapturedStdout();
    const std::string errors = ::testing::internal::GetCapturedStderr();

    EXPECT_NE(console.find("first"), std::string::npos);
    EXPECT_NE(console.find("second"), std::string::npos);
    const std::vector<std::string> reports = Lines(errors);
    // One report for each failed entry, not just one for the first failure.
    ASSERT_EQ(reports.size(), 2u) << errors;
    EXPECT_TRUE(std::regex_search(reports[0], std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d write error: .*blocker)")))
        << reports[0];
}

}  // namespace
}  // namespace pellix::log
