#pragma once
// Where WebDAV writes go: a file system addressed by slash-separated handler
// paths, and Dir, the one over a directory of the local disk. Failures are
// the operating system's error codes, so callers can tell "does not exist"
// from the rest.

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "util/time.hpp"
#include "util/unique_fd.hpp"
#include "webdav/handler_path.hpp"

namespace pellix::webdav {

template <class T = void>
using FsResult = std::expected<T, std::error_code>;

inline bool IsNotExist(const std::error_code& ec) { return ec == std::errc::no_such_file_or_directory; }
// Out of room or over quota: a write that may succeed later (507, where a
// refusal would say it never can).
inline bool IsNoSpace(const std::error_code& ec) {
    return ec == std::errc::no_space_on_device || ec == std::error_code(EDQUOT, std::generic_category());
}

struct FileStat {
    std::string name;  // the last element of the path
    std::int64_t size = 0;
    std::uint32_t mode = 0;  // permission bits (the low nine)
    util::Time modTime;
    bool isDir = false;
};

// An open file of the local disk; owns its descriptor. Not safe to share
// between threads.
class File {
public:
    File() = default;
    File(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    // A temporary file named tempName in the folder tempDir, which goes away
    // with this object unless it was published.
    File(int fd, std::string name, util::UniqueFd tempDir, std::string tempName)
        : fd_(fd), name_(std::move(name)), tempDir_(std::move(tempDir)), tempName_(std::move(tempName)) {}
    File(File&& o) noexcept;
    File& operator=(File&& o) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // 0 at the end of the file.
    FsResult<std::size_t> Read(char* buf, std::size_t n);
    // Writes all of data.
    FsResult<void> Write(std::string_view data);
    // The names of a folder's entries, in the order the directory gives them.
    FsResult<std::vector<std::string>> Readdir();
    FsResult<FileStat> Stat() const;
    // Closing reports what the system reports (a write may fail only here).
    FsResult<void> Close();
    int Fd() const { return fd_; }

private:
    friend class Dir;
    int fd_ = -1;
    std::string name_;
    util::UniqueFd tempDir_;
    std::string tempName_;
};

enum class OpenMode { ReadOnly, ReadWrite, CreateTruncate };

// Safe to share between threads: it keeps no state of its own.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual FsResult<void> Mkdir(std::string_view name, mode_t perm) = 0;
    virtual FsResult<File> OpenFile(std::string_view name, OpenMode mode, mode_t perm) = 0;
    virtual FsResult<void> RemoveAll(std::string_view name) = 0;
    virtual FsResult<void> Rename(std::string_view oldName, std::string_view newName) = 0;
    virtual FsResult<FileStat> Stat(std::string_view name) = 0;

    // For replacing a file only once its new content is complete: a file in
    // the folder of name that no listing shows, and its publication under
    // name (replacing what was there). A temporary file never published is
    // gone once closed.
    virtual FsResult<File> CreateTemp(std::string_view name, mode_t perm) = 0;
    virtual FsResult<void> Publish(File& temp, std::string_view name) = 0;
};

// The file system under one directory of the local disk. No name leaves
// it: names with a backslash or a NUL byte map to nothing ("does not
// exist"), ".." stops at its root, and the root itself can be neither
// removed nor renamed ("invalid argument"). Symbolic links below the root
// are followed only where they end inside it (util::OpenBeneath; one that
// leads out maps to nothing), and every call works on descriptors taken
// from the root's, never on a whole path a swapped link could redirect.
// The last element of a name that is changed (made, removed, renamed,
// replaced) is that name itself, never what a link there points to.
class Dir final : public FileSystem {
public:
    explicit Dir(std::string root) : root_(root.empty() ? std::string(".") : std::move(root)) {}

    FsResult<void> Mkdir(std::string_view name, mode_t perm) override;
    FsResult<File> OpenFile(std::string_view name, OpenMode mode, mode_t perm) override;
    FsResult<void> RemoveAll(std::string_view name) override;
    FsResult<void> Rename(std::string_view oldName, std::string_view newName) override;
    FsResult<FileStat> Stat(std::string_view name) override;
    FsResult<File> CreateTemp(std::string_view name, mode_t perm) override;
    FsResult<void> Publish(File& temp, std::string_view name) override;

    // The local path of a name, or an error when it maps to nothing.
    FsResult<std::string> resolve(std::string_view name) const;

private:
    struct Place;
    // The cleaned name relative to the root ("" for the root itself).
    FsResult<std::string> below(std::string_view name) const;
    FsResult<util::UniqueFd> openRoot() const;
    // The folder that holds a name (opened beneath the root) and its last element.
    FsResult<Place> place(std::string_view name) const;

    std::string root_;
};

}  // namespace pellix::webdav
