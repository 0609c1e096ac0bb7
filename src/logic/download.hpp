#pragma once
// Download links: the raw address of one entry, and what a download address
// answers: a redirect to a remote engine's link, a file of the local disk, or
// a refusal. Deciding is done here; the caller sends the answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "logic/preferences.hpp"
#include "msg/fileinfo.hpp"
#include "util/result.hpp"
#include "util/time.hpp"
#include "util/unique_fd.hpp"

namespace pellix::logic {

// The entry at path (as the client sent it) with its raw address: the
// engine's own link when it has one, else this server's "/fd" address for the
// path, signed when signing is on. origin gives the base address when no site
// domain is set.
Result<msg::GetFileResp> GetStorageFile(const SiteOrigin& origin, std::string_view path);

// 302 to a remote engine's link.
struct DownloadRedirect {
    std::string url;
};
// An open file of the local disk, to be sent as an attachment with ranges
// and conditional requests; closed when the value goes.
struct DownloadFile {
    util::UniqueFd fd;
    std::uint64_t size = 0;
    util::Time modified;
    std::string name;  // the attachment's name; its extension picks the media type
};
// A plain-text answer with this status.
struct DownloadRefusal {
    int status = 500;
    std::string text;
};
using Download = std::variant<DownloadRedirect, DownloadFile, DownloadRefusal>;

// Whether the download address of path must carry a valid signature: when
// signing is on, and always for files below a folder with a password.
bool NeedsSignature(std::string_view path);

// Whether the download address of path may be served with sig (the "sig"
// value of its query, empty when there is none): a valid signature where
// one is needed; elsewhere none, or a valid one. Signatures cover what
// guards the path (folders.hpp, GuardOf), so a link given out for a file
// below a folder with a password stops working once that password is
// changed or removed. The error says why the link was refused.
Result<void> CheckLinkSignature(std::string_view path, std::string_view sig);

// What the download address of path answers. The caller has checked the
// signature.
Download ProxyFile(std::string_view path);

// An entry of the tree and, for a file, what its download answers: a read
// that needs both (a WebDAV GET).
struct FileRead {
    msg::FileInfo entry;              // as GetFile describes it
    std::optional<Download> answer;   // none for a folder
};
// GetFile and then ProxyFile for a file, in one step where the storage can
// open an entry by its path: the entry is then the very file sent. An error
// is GetFile's.
Result<FileRead> ReadFile(std::string_view path);

// Within logic.

// The "/fd" address of a virtual path: path bytes that would end the path
// early or break the address are percent-encoded, so the decoded request
// path equals path again.
std::string localRawUrl(std::string_view host, std::string_view path, std::string_view sig);

}  // namespace pellix::logic
