/*
 * Appends formatted log entries to a file, and renames that file to a time-stamped backup when the
 * next entry would overfill it. Writing, opening and renaming happen in sink_it_ under the sink's
 * lock. After a successful rename a request goes to a background thread, which lists the backups,
 * deletes those beyond the count or age limits and gzips the rest if asked. The two sides share
 * just the hk fields, guarded by hkMu_. Backups are recognised by name alone, so BackupName and
 * BackupTime must stay exact inverses in format.
 */
#include "log/rotating_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "log/gzip.hpp"
#include "log/line_format.hpp"
#include "util/owner_only.hpp"

namespace pellix::log {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kGz = ".gz";
// "2024-04-07T11-22-33.123"
constexpr std::size_t kStampLength = 23;
constexpr std::int64_t kMillisPerDay = 24LL * 3600 * 1000;

struct NameParts {
    std::string dir;     // with its trailing separator, or empty
    std::string prefix;  // file name before the extension, plus "-"
    std::string ext;     // from the last dot of the file name, or empty
};

// For "logs/app.log" this gives "logs/", "app-" and ".log". The dot is searched after the last
// slash, so "logs.d/app" has an empty extension rather than one taken from the folder.
NameParts splitName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string name = path.substr(nameStart);
    const std::size_t dot = name.find_last_of('.');
    NameParts parts;
    parts.dir = path.substr(0, nameStart);
    parts.prefix = (dot == std::string::npos ? name : name.substr(0, dot)) + "-";
    parts.ext = dot == std::string::npos ? "" : name.substr(dot);
    return parts;
}

std::int64_t unixMillis(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Has no overflow check: callers must pass short pieces, here at most four digits. Signs and
// spaces are refused.
bool parseDigits(std::string_view s, int& out) {
    out = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

// Checks the fixed positions of the separators first, so the substrings below are always in range.
// The fields are read as UTC by timegm, matching gmtime_r in BackupName; local time would shift
// the age limit.
std::optional<std::int64_t> parseStamp(std::string_view s) {
    if (s.size() != kStampLength || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != '-' ||
        s[16] != '-' || s[19] != '.') {
        return std::nullopt;
    }
    int year, mon, day, hour, min, sec, ms;
    if (!parseDigits(s.substr(0, 4), year) || !parseDigits(s.substr(5, 2), mon) ||
        !parseDigits(s.substr(8, 2), day) || !parseDigits(s.substr(11, 2), hour) ||
        !parseDigits(s.substr(14, 2), min) || !parseDigits(s.substr(17, 2), sec) ||
        !parseDigits(s.substr(20, 3), ms)) {
        return std::nullopt;
    }
    if (mon < 1 || mon > 12 || day < 1 || day > 31 || hour > 23 || min > 59 || sec > 60) return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = min;
    tm.tm_sec = sec;
    return static_cast<std::int64_t>(timegm(&tm)) * 1000 + ms;
}

// Uses lstat so that a symbolic link counts as taken even when its target is gone.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

struct Backup {
    std::string path;
    std::int64_t millis;
};

}  // namespace

std::uint64_t MaxBytesFromMegabytes(std::int64_t megabytes) {
    if (megabytes <= 0) megabytes = 100;
    // Shifting by 20 multiplies by 1048576, so 5 becomes 5242880 bytes.
    return static_cast<std::uint64_t>(megabytes) << 20;
}

RotatingFileSink::RotatingFileSink(std::string path, RotationLimits limits)
    : spdlog::sinks::base_sink<std::mutex>(MakeLineFormatter()), path_(std::move(path)), limits_(limits) {}

RotatingFileSink::~RotatingFileSink() {
    {
        // Setting the flag under the lock keeps the worker from missing the wake-up between
        // testing its condition and going to sleep. The join must finish before the members the
        // worker uses are destroyed.
        std::lock_guard lock(hkMu_);
        hkStopping_ = true;
    }
    hkCv_.notify_all();
    if (hkThread_.joinable()) hkThread_.join();
}

// spdlog calls this with the sink's lock held, so entries from other threads wait too until the
// flush ends. Both flags are needed: pending covers a pass not yet begun, busy one that is
// running.
void RotatingFileSink::flush_() {
    std::unique_lock lock(hkMu_);
    hkCv_.wait(lock, [this] { return !hkPending_ && !hkBusy_; });
}

void RotatingFileSink::requestHousekeeping(std::chrono::system_clock::time_point when) {
    {
        std::lock_guard lock(hkMu_);
        // There is one slot, not a queue: a request made during a pass sets the flag again and
        // replaces the time, so one further pass covers all of them.
        hkPending_ = true;
        hkWhen_ = when;
        if (!hkThread_.joinable()) hkThread_ = std::thread([this] { housekeepingLoop(); });
    }
    hkCv_.notify_all();
}

// A pending pass still runs when the sink goes: what it would leave is only
// picked up by a later rotation.
void RotatingFileSink::housekeepingLoop() {
    std::unique_lock lock(hkMu_);
    for (;;) {
        hkCv_.wait(lock, [this] { return hkPending_ || hkStopping_; });
        // Reached with nothing pending only when stopping; a request still waiting is served
        // first, and the loop then returns here.
        if (!hkPending_) return;
        hkPending_ = false;
        hkBusy_ = true;
        const auto when = hkWhen_;
        // The lock is released for the slow file work, otherwise a rotation asking for
        // housekeeping would block the entry being written.
        lock.unlock();
        pruneBackups(when);
        lock.lock();
        hkBusy_ = false;
        hkCv_.notify_all();
    }
}

// For "app.log" and 1712488953123 the seconds part 1712488953 gives 2024-04-07T11-22-33 and the
// remainder 123, hence "app-2024-04-07T11-22-33.123.log".
std::string RotatingFileSink::BackupName(const std::string& path, std::int64_t unixMillis) {
    const NameParts parts = splitName(path);
    const std::time_t secs = static_cast<std::time_t>(unixMillis / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    return fmt::format("{}{}{:04}-{:02}-{:02}T{:02}-{:02}-{:02}.{:03}{}", parts.dir, parts.prefix,
                       tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                       unixMillis % 1000, parts.ext);
}

std::optional<std::int64_t> RotatingFileSink::BackupTime(const std::string& path, const std::string& name) {
    const NameParts parts = splitName(path);
    std::string_view rest = name;
    if (rest.ends_with(kGz)) rest.remove_suffix(kGz.size());
    // The length test keeps prefix and extension from overlapping, so both removals below stay in
    // range. It also rules out the live file: "app.log" has 7 characters, "app-" plus ".log" needs
    // 8.
    if (rest.size() < parts.prefix.size() + parts.ext.size()) return std::nullopt;
    if (!rest.starts_with(parts.prefix) || !rest.ends_with(parts.ext)) return std::nullopt;
    rest.remove_prefix(parts.prefix.size());
    rest.remove_suffix(parts.ext.size());
    return parseStamp(rest);
}

bool RotatingFileSink::openFile(std::chrono::system_clock::time_point when) {
    const NameParts parts = splitName(path_);
    // Folders it makes (runtime/logs, and runtime/ itself on a first start)
    // are the owner's alone: the log names every client.
    if (auto made = util::CreateOwnerOnlyDirectories(parts.dir); !made) {
        ReportWriteError(when, made.error().text);
        return false;
    }
    util::UniqueFd fd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!fd) {
        ReportWriteError(when, fmt::format("open {}: {}", path_, std::strerror(errno)));
        return false;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        ReportWriteError(when, fmt::format("stat {}: {}", path_, std::strerror(errno)));
        return false;
    }
    // Members change only after every step has succeeded, so a failure leaves fd_ empty and the
    // next entry tries again. The size comes from the file itself, so content from an earlier run
    // counts towards the limit.
    fd_ = std::move(fd);
    size_ = static_cast<std::uint64_t>(st.st_size);
    return true;
}

void RotatingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);

    if (!fd_ && !openFile(msg.time)) return;
    // An entry larger than the limit still gets written, alone in a fresh
    // file, rather than lost.
    if (size_ > 0 && size_ + line.size() > limits_.maxBytes) {
        rotate(msg.time);
        // rotate always closes the file. If its rename failed, this reopens the same full file,
        // the entry is appended there, and the next entry attempts the rotation again.
        if (!fd_ && !openFile(msg.time)) return;
    }

    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_.get(), data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ReportWriteError(msg.time, fmt::format("write {}: {}", path_, std::strerror(errno)));
            // Reopen at the next entry: the file may have been removed or its
            // disk freed in the meantime.
            fd_.reset();
            return;
        }
        // A write may take just part of the line; the loop continues with the remainder, and size_
        // counts what really reached the file.
        data += n;
        left -= static_cast<std::size_t>(n);
        size_ += static_cast<std::uint64_t>(n);
    }
}

void RotatingFileSink::rotate(std::chrono::system_clock::time_point when) {
    fd_.reset();
    // Rotated names carry milliseconds only; two rotations in the same
    // millisecond (or a clock set back) must still get distinct names.
    std::int64_t millis = std::max(unixMillis(std::chrono::system_clock::now()), lastRotationMillis_ + 1);
    std::string backup = BackupName(path_, millis);
    while (exists(backup) || exists(backup + std::string(kGz))) backup = BackupName(path_, ++millis);
    lastRotationMillis_ = millis;

    if (::rename(path_.c_str(), backup.c_str()) != 0) {
        // A log file deleted from outside leaves nothing to rotate, so this is not reported; the
        // caller simply creates a new one.
        if (errno != ENOENT) {
            ReportWriteError(when, fmt::format("rename {}: {}", path_, std::strerror(errno)));
        }
        return;
    }
    requestHousekeeping(when);
}

// Runs on the housekeeping thread without the sink's lock, so it may read path_ and limits_, which
// are const, but not fd_ or size_.
void RotatingFileSink::pruneBackups(std::chrono::system_clock::time_point when) const {
    const NameParts parts = splitName(path_);
    const std::string dir = parts.dir.empty() ? "." : parts.dir;
    std::vector<Backup> backups;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string name = it->path().filename().string();
        if (auto millis = BackupTime(path_, name)) backups.push_back({parts.dir + name, *millis});
    }
    // A partial listing would make the counts wrong, so nothing is deleted after an error.
    if (ec) {
        ReportWriteError(when, fmt::format("list {}: {}", dir, ec.message()));
        return;
    }
    // Newest first, so counting spares the latest ones. On equal times the longer ".gz" path sorts
    // before its plain copy, which puts the pair side by side for the counting below.
    std::sort(backups.begin(), backups.end(), [](const Backup& a, const Backup& b) {
        return a.millis != b.millis ? a.millis > b.millis : a.path > b.path;
    });

    auto remove = [&](const Backup& b) {
        if (::unlink(b.path.c_str()) != 0 && errno != ENOENT) {
            ReportWriteError(when, fmt::format("remove {}: {}", b.path, std::strerror(errno)));
        }
    };

    std::vector<Backup> kept;
    std::int64_t counted = 0;
    std::string lastPlain;
    const std::int64_t cutoff = unixMillis(when) - limits_.maxAgeDays * kMillisPerDay;
    for (const Backup& b : backups) {
        // A plain copy and its .gz (left by an interrupted compression) are
        // one rotated file.
        std::string plain = b.path.ends_with(kGz) ? b.path.substr(0, b.path.size() - kGz.size()) : b.path;
        // With maxBackups 2 and the order C, B.gz, B, A the count runs 1, 2, 2, 3, so only A is
        // removed.
        if (plain != lastPlain) ++counted;
        lastPlain = std::move(plain);
        const bool tooMany = limits_.maxBackups > 0 && counted > limits_.maxBackups;
        const bool tooOld = limits_.maxAgeDays > 0 && b.millis < cutoff;
        if (tooMany || tooOld) {
            remove(b);
        } else {
            kept.push_back(b);
        }
    }

    if (!limits_.compress) return;
    for (const Backup& b : kept) {
        if (b.path.ends_with(kGz)) continue;
        const std::string gz = b.path + std::string(kGz);
        if (Result<void> done = GzipFile(b.path, gz); !done) {
            ReportWriteError(when, done.error().text);
            continue;
        }
        // The plain copy goes only after its compressed form was made; on failure it stays and a
        // later pass tries again.
        remove(b);
    }
}

}  // namespace pellix::log
