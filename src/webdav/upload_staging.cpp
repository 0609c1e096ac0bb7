#include "webdav/upload_staging.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "util/path.hpp"
#include "util/random.hpp"

namespace pellix::webdav {

namespace {

// "<pid>.<start>", with start the process's start time in clock ticks since
// boot (field 22 of /proc/<pid>/stat): the pair names one process for as
// long as the machine runs, where an id alone is reused.
std::optional<std::string> markOf(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    // The command name in parentheses may hold blanks and parentheses.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 22) return pid + "." + field;
    }
    return std::nullopt;
}

const std::optional<std::string>& ownMark() {
    static const std::optional<std::string> mark = markOf(std::to_string(::getpid()));
    return mark;
}

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
    }
    return true;
}

// The mark of a staging name, when it has one of the form "<digits>.<digits>".
std::optional<std::string> markIn(std::string_view name) {
    name.remove_prefix(util::kUploadStagingPrefix.size());
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view mark = name.substr(0, dash);
    const std::size_t dot = mark.find('.');
    if (dot == std::string_view::npos || !allDigits(mark.substr(0, dot)) || !allDigits(mark.substr(dot + 1))) {
        return std::nullopt;
    }
    return std::string(mark);
}

bool isRegularFile(int dirFd, const dirent& e) {
    if (e.d_type != DT_UNKNOWN) return e.d_type == DT_REG;
    struct stat st {};
    return ::fstatat(dirFd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

bool isFolder(int dirFd, const dirent& e) {
    if (e.d_type != DT_UNKNOWN) return e.d_type == DT_DIR;
    struct stat st {};
    return ::fstatat(dirFd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string NewStagingPath(const std::string& folder) {
    const std::string& mark = ownMark() ? *ownMark() : std::to_string(::getpid()) + ".0";
    return folder + "/" + std::string(util::kUploadStagingPrefix) + mark + "-" + util::GenRandStr(12);
}

bool IsLeftoverStagingName(std::string_view name) {
    if (!util::IsUploadStagingName(name) || !ownMark()) return false;
    const std::optional<std::string> mark = markIn(name);
    if (!mark) return true;
    if (*mark == *ownMark()) return false;
    // The process is gone, or its id now belongs to another one.
    return markOf(mark->substr(0, mark->find('.'))) != mark;
}

SweepTotals SweepLeftoverStaging(const std::string& root, std::size_t maxEntries) {
    SweepTotals totals;
    if (!ownMark()) return totals;
    // Folders still to read; below root, none through a symbolic link.
    std::vector<std::string> pending{root};
    for (bool top = true; !pending.empty() && totals.complete; top = false) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (top ? 0 : O_NOFOLLOW));
        if (fd < 0) continue;
        DIR* d = ::fdopendir(fd);
        if (d == nullptr) {
            ::close(fd);
            continue;
        }
        while (const dirent* e = ::readdir(d)) {
            const std::string_view name(e->d_name);
            if (name == "." || name == "..") continue;
            if (++totals.entries > maxEntries) {
                totals.complete = false;
                break;
            }
            if (util::IsUploadStagingName(name)) {
                if (isRegularFile(fd, *e) && IsLeftoverStagingName(name) && ::unlinkat(fd, e->d_name, 0) == 0) {
                    ++totals.removed;
                }
            } else if (isFolder(fd, *e)) {
                pending.push_back(folder + "/" + std::string(name));
            }
        }
        ::closedir(d);
    }
    return totals;
}

}  // namespace pellix::webdav
