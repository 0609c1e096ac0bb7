/*
 * Exercises RotatingFileSink through a real spdlog logger and judges it by the files left in a
 * temporary directory. A file that would grow past its limit is renamed with a time stamp, and old
 * copies are then pruned or compressed in the background. Flushing the logger waits for that work,
 * so tests flush before they list the directory, except where one looks at the state in between.
 * Entries of known size make the expected split between files exact.
 */
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/logger.h>

#include "log/rotating_file.hpp"
#include "temp_dir.hpp"

namespace pellix::log {
namespace {

// Problems come back as marker text instead of an exception, so a missing or corrupt archive shows
// up in the failed comparison.
std::string Gunzip(const std::string& path) {
    gzFile gz = gzopen(path.c_str(), "rb");
    if (!gz) return "<cannot open " + path + ">";
    std::string out;
    char buf[4096];
    int n;
    while ((n = gzread(gz, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    if (n < 0) out += "<corrupt>";
    gzclose(gz);
    return out;
}

// Every entry is 38 bytes: "[2024-04-07 13:05:09]\t[INFO]\tentry 07\n".
constexpr std::size_t kEntryBytes = 38;

// Ties one logger to one sink. Entries logs the numbers from from up to but not including to,
// padded to two digits. The logger is open to tests that need to log without the flush.
struct Writer {
    Writer(const std::string& path, RotationLimits limits)
        : logger("test", std::make_shared<RotatingFileSink>(path, limits)) {}
    // Then waits for the pruning and compressing they started.
    void Entries(int from, int to) {
        for (int i = from; i < to; ++i) logger.info("entry {:02}", i);
        // Without this, a test could list the directory while files are still being removed or
        // replaced by their .gz copies.
        logger.flush();
    }
    spdlog::logger logger;
};

// Reduces log text to its messages, as in "entry 00;entry 01;", so that order and completeness can
// be checked with one comparison.
std::string Messages(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        const std::string line = text.substr(start, nl - start);
        out += line.substr(line.rfind('\t') + 1) + ";";
    }
    return out;
}

// Group 1 is the stamp with milliseconds; group 2 matches only when the copy is compressed.
const std::regex kRotated(R"(run-(\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.\d{3})\.log(\.gz)?)");

// The stamp goes before the last extension, or at the end when there is none. BackupTime reverses
// BackupName: it takes the live path and a bare file name, with or without ".gz", and returns the
// milliseconds.
TEST(RotatingFile, BackupNames) {
    // 2024-04-07T11:22:33.123Z
    constexpr std::int64_t ms = 1712488953123;
    const struct {
        std::string path, want;
    } cases[] = {
        {"/var/log/app.log", "/var/log/app-2024-04-07T11-22-33.123.log"},
        {"logs/a.b.log", "logs/a.b-2024-04-07T11-22-33.123.log"},
        {"/var/log/app", "/var/log/app-2024-04-07T11-22-33.123"},
        {"app.log", "app-2024-04-07T11-22-33.123.log"},
    };
    for (const auto& c : cases) {
        const std::string name = RotatingFileSink::BackupName(c.path, ms);
        EXPECT_EQ(name, c.want);
        const std::string base = name.substr(name.rfind('/') + 1);
        EXPECT_EQ(RotatingFileSink::BackupTime(c.path, base), ms) << base;
        EXPECT_EQ(RotatingFileSink::BackupTime(c.path, base + ".gz"), ms) << base;
    }
    // No value comes back for the live file itself, for a suffix that is not a stamp, for another
    // log's prefix, or for an impossible date such as month 13. Pruning must leave such files
    // alone.
    EXPECT_FALSE(RotatingFileSink::BackupTime("/l/app.log", "app.log"));
    EXPECT_FALSE(RotatingFileSink::BackupTime("/l/app.log", "app-notes.log"));
    EXPECT_FALSE(RotatingFileSink::BackupTime("/l/app.log", "other-2024-04-07T11-22-33.123.log"));
    EXPECT_FALSE(RotatingFileSink::BackupTime("/l/app.log", "app-2024-13-07T11-22-33.123.log"));
}

TEST(RotatingFile, RotatesWithoutLosingEntries) {
    const logtest::ScopedTz tz("XYZ-8");  // rotated names must still be UTC
    logtest::TempDir dir;
    const std::string path = dir / "run.log";
    { std::ofstream(path) << "[2000-01-01 00:00:00]\t[INFO]\tprevious\n"; }

    const auto before = std::chrono::system_clock::now();
    // Rotations follow each other within microseconds, so several fall into
    // the same millisecond.
    Writer w(path, {.maxBytes = 3 * kEntryBytes});
    w.Entries(0, 10);

    std::vector<std::string> rotated;
    for (const std::string& name : dir.Names()) {
        if (name == "run.log") continue;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(name, m, kRotated)) << name;
        EXPECT_FALSE(m[2].matched) << "compressed without compress: " << name;
        const auto stamp = RotatingFileSink::BackupTime(path, name);
        ASSERT_TRUE(stamp);
        const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(*stamp));
        // A stamp in local time would be eight hours off and far outside this minute.
        EXPECT_LT(std::chrono::abs(at - before), std::chrono::minutes(1)) << name;
        rotated.push_back(name);
    }
    // The old content is appended to, then files hold at most three entries.
    ASSERT_EQ(rotated.size(), 3u);
    std::string all;
    // Names() is a sorted set, so joining the files in that order gives the write order only if
    // rotations within one millisecond still get distinct, rising stamps.
    for (const std::string& name : rotated) {  // names sort by time
        const std::string text = logtest::ReadFile(dir / name);
        EXPECT_LE(text.size(), 3 * kEntryBytes);
        all += Messages(text);
    }
    all += Messages(logtest::ReadFile(path));
    EXPECT_EQ(all, "previous;entry 00;entry 01;entry 02;entry 03;entry 04;entry 05;entry 06;entry 07;entry 08;entry 09;");
}

TEST(RotatingFile, EntryLargerThanLimitIsWrittenAlone) {
    logtest::TempDir dir;
    const std::string path = dir / "run.log";
    // The limit is smaller than a single entry. The first entry must not rotate the still empty
    // log, or there would be four files instead of three.
    Writer w(path, {.maxBytes = 10});
    w.Entries(0, 3);

    std::string all;
    for (const std::string& name : dir.Names()) {
        const std::string text = logtest::ReadFile(dir / name);
        EXPECT_EQ(text.size(), kEntryBytes) << name;
        if (name != "run.log") all += Messages(text);
    }
    EXPECT_EQ(dir.Names().size(), 3u);
    EXPECT_EQ(all + Messages(logtest::ReadFile(path)), "entry 00;entry 01;entry 02;");
}

TEST(RotatingFile, CompressesAndKeepsMaxBackups) {
    logtest::TempDir dir;
    const std::string path = dir / "run.log";
    // Two entries fill the 76 bytes exactly, so the third one rotates. Of the four copies, the
    // newest two remain, and only in compressed form.
    Writer w(path, {.maxBytes = 2 * kEntryBytes, .maxBackups = 2, .compress = true});
    w.Entries(0, 10);  // four rotations: 0-1, 2-3, 4-5, 6-7; 8-9 stay current

    std::vector<std::string> compressed;
    for (const std::string& name : dir.Names()) {
        if (name == "run.log") continue;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(name, m, kRotated)) << name;
        EXPECT_TRUE(m[2].matched) << "left uncompressed: " << name;
        compressed.push_back(name);
    }
    ASSERT_EQ(compressed.size(), 2u);
    EXPECT_EQ(Messages(Gunzip(dir / compressed[0])), "entry 04;entry 05;");
    EXPECT_EQ(Messages(Gunzip(dir / compressed[1])), "entry 06;entry 07;");
    EXPECT_EQ(Messages(logtest::ReadFile(path)), "entry 08;entry 09;");
}

// Entries never wait for a rotated file to be compressed: right after the
// entry that rotated a large file, the next entries are written while the
// copy is still being compressed.
TEST(RotatingFile, CompressesOutsideTheWritersLock) {
    logtest::TempDir dir;
    const std::string path = dir / "run.log";
    {
        // The fixed seed gives the same bytes on every run.
        std::mt19937_64 random(7);
        std::string noise(16u << 20, '\0');
        for (std::size_t i = 0; i + 8 <= noise.size(); i += 8) {
            const std::uint64_t v = random();
            // Copies eight bytes at a time; the size is a multiple of eight, so no tail is left
            // unfilled.
            std::memcpy(noise.data() + i, &v, 8);
        }
        std::ofstream(path, std::ios::binary) << noise;  // incompressible: takes a while to gzip
    }
    Writer w(path, {.maxBytes = 1u << 20, .compress = true});
    w.logger.info("entry {:02}", 0);  // rotates the large file first
    w.logger.info("entry {:02}", 1);
    // There has been no flush yet, so the uncompressed copy should still be there. A .gz that is
    // being written may already be listed and is skipped.
    std::string plain;
    for (const std::string& name : dir.Names()) {
        if (name != "run.log" && !name.ends_with(".gz")) plain = name;
    }
    EXPECT_FALSE(plain.empty()) << "compressed before the entries were written";
    EXPECT_EQ(Messages(logtest::ReadFile(path)), "entry 00;entry 01;");

    // After the wait, the archive has taken the place of the plain copy and unpacks to the full 16
    // MiB.
    w.logger.flush();
    std::set<std::string> left = dir.Names();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left.count(plain + ".gz"), 1u);
    EXPECT_EQ(Gunzip(dir / (plain + ".gz")).size(), 16u << 20);
}

TEST(RotatingFile, RemovesBackupsOlderThanMaxAge) {
    logtest::TempDir dir;
    const std::string path = dir / "run.log";
    const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    // An hour is 3,600,000 ms, well within the one-day limit. The path has no directory, so the
    // result is a bare name.
    const std::string recent = RotatingFileSink::BackupName("run.log", nowMs - 3600 * 1000);
    const std::string names[] = {
        "run-2000-01-01T00-00-00.000.log",     // old
        "run-2000-01-02T00-00-00.000.log.gz",  // old, compressed
        recent,                                // an hour ago
        "run-notes.log",                       // not a rotated file of ours
        "other-2000-01-01T00-00-00.000.log",   // another log's
    };
    // All of these files are created now, so only the stamp in a name can make one count as old.
    for (const std::string& n : names) std::ofstream(dir / n) << "x\n";

    Writer w(path, {.maxBytes = kEntryBytes, .maxAgeDays = 1});
    // The second entry exceeds the one-entry limit, and that rotation sets off the pruning.
    w.Entries(0, 2);  // one rotation

    std::set<std::string> left = dir.Names();
    EXPECT_EQ(left.count("run-2000-01-01T00-00-00.000.log"), 0u);
    EXPECT_EQ(left.count("run-2000-01-02T00-00-00.000.log.gz"), 0u);
    EXPECT_EQ(left.count(recent), 1u);
    EXPECT_EQ(left.count("run-notes.log"), 1u);
    EXPECT_EQ(left.count("other-2000-01-01T00-00-00.000.log"), 1u);
    EXPECT_EQ(left.size(), 5u);  // the three kept, the new rotated file and run.log
}

TEST(RotatingFile, ConcurrentWritersKeepWholeLines) {
    logtest::TempDir dir;
    const std::string path = dir / "run.log";
    Writer w(path, {.maxBytes = 10 * kEntryBytes});
    std::vector<std::thread> threads;
    // The threads write separate ranges, 0 to 99, 100 to 199 and so on, so 400 different messages
    // at the end mean that none was lost. The start value t is captured by copy because the loop
    // goes on changing it.
    for (int t = 0; t < 4; ++t) threads.emplace_back([&w, t] { w.Entries(t * 100, t * 100 + 100); });
    for (std::thread& t : threads) t.join();

    // Numbers from 100 up have three digits. Text from two threads mixed within a line would not
    // match.
    const std::regex line(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\]\t\[INFO\]\tentry \d{2,3})");
    std::set<std::string> seen;
    for (const std::string& name : dir.Names()) {
        const std::string text = logtest::ReadFile(dir / name);
        EXPECT_LE(text.size(), 10 * kEntryBytes + 1) << name;
        std::size_t start = 0;
        for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
            const std::string l = text.substr(start, nl - start);
            EXPECT_TRUE(std::regex_match(l, line)) << l;
            seen.insert(l.substr(l.rfind('\t') + 1));
        }
        // A file must end with a complete line, so rotation may not split an entry between two
        // files.
        EXPECT_EQ(start, text.size()) << name;
    }
    EXPECT_EQ(seen.size(), 400u);
}

}  // namespace
}  // namespace pellix::log
