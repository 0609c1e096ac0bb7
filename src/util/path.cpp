#include "util/path.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

namespace pellix::util {

namespace {

bool isSlash(char c) { return c == '/'; }
bool isAnySeparator(char c) { return c == '/' || c == '\\'; }

// True when cleaning would give p back unchanged: only "/" separates, no
// empty, "." or ".." element, no trailing separator except the root itself.
// Request paths nearly always are, and then need no element list.
template <class IsSep>
bool alreadyClean(std::string_view p, IsSep isSep) {
    if (p == "/") return true;
    std::size_t start = p.front() == '/' ? 1 : 0;
    for (;;) {
        std::size_t end = start;
        while (end < p.size() && !isSep(p[end])) ++end;
        const std::string_view elem = p.substr(start, end - start);
        if (elem.empty() || elem == "." || elem == "..") return false;
        if (end == p.size()) return true;
        if (p[end] != '/') return false;
        start = end + 1;
    }
}

// Go-style lexical cleaning; the output always uses "/".
template <class IsSep>
std::string cleanWith(std::string_view p, IsSep isSep) {
    if (p.empty()) return ".";
    if (alreadyClean(p, isSep)) return std::string(p);
    const bool rooted = isSep(p.front());

    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < p.size()) {
        if (isSep(p[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < p.size() && !isSep(p[j])) ++j;
        const std::string_view elem = p.substr(i, j - i);
        i = j;
        if (elem == ".") continue;
        if (elem == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!rooted) {
                parts.push_back(elem);  // a relative path may climb above its start
            }
            continue;
        }
        parts.push_back(elem);
    }

    std::string out = rooted ? "/" : "";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) out += '/';
        out += parts[k];
    }
    return out.empty() ? "." : out;
}

}  // namespace

std::string CleanPath(std::string_view p) { return cleanWith(p, isSlash); }

std::string StandardPath(std::string_view p) {
    if (!p.empty() && p.front() == '/' && alreadyClean(p, isAnySeparator)) return std::string(p);
    std::string s(p);
    for (char& c : s) {
        if (c == '\\') c = '/';
    }
    std::string rooted = CleanPath(s);
    rooted.insert(rooted.begin(), '/');
    return CleanPath(rooted);
}

std::string GetParentDir(std::string_view p) {
    std::size_t end = p.size();
    while (end > 0 && !isAnySeparator(p[end - 1])) --end;
    return cleanWith(p.substr(0, end), isAnySeparator);
}

SplitResult SplitPath(std::string_view p) {
    SplitResult r{GetParentDir(p), "."};
    if (p.empty()) return r;
    std::size_t end = p.size();
    while (end > 0 && isAnySeparator(p[end - 1])) --end;
    if (end == 0) {
        r.base = "/";
        return r;
    }
    std::size_t begin = end;
    while (begin > 0 && !isAnySeparator(p[begin - 1])) --begin;
    r.base = std::string(p.substr(begin, end - begin));
    return r;
}

std::string PathErrorText(std::string_view op, std::string_view path, int errnum) {
    // System texts in lower case, as the rest of the error texts clients see.
    std::string msg = std::strerror(errnum);
    if (!msg.empty()) msg[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(msg[0])));
    std::string out;
    out.reserve(op.size() + path.size() + msg.size() + 3);
    out.append(op).append(" ").append(path).append(": ").append(msg);
    return out;
}

namespace {

// stat(2) that refuses names with an embedded NUL instead of looking up a
// shorter name. Gives 0 or the errno value.
int statPath(const std::string& path, struct stat& st) {
    if (path.find('\0') != std::string::npos) return EINVAL;
    return ::stat(path.c_str(), &st) == 0 ? 0 : errno;
}

}  // namespace

Result<bool> PathExist(const std::string& path) {
    struct stat st{};
    const int err = statPath(path, st);
    if (err == 0) return true;
    if (err == ENOENT) return false;
    return Fail(PathErrorText("stat", path, err));
}

Result<bool> IsDirExist(const std::string& path) {
    struct stat st{};
    const int err = statPath(path, st);
    if (err != 0) return Fail(PathErrorText("stat", path, err));
    return S_ISDIR(st.st_mode);
}

}  // namespace pellix::util
