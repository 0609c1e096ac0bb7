/*
 * Keeps files as views in one vector sorted by path, so a folder is the run of neighbours that
 * share its prefix. Exact lookups and folder walks both start with a binary search, and a walk
 * stops at the first path without the prefix. The sets hold views only, so the bytes and path text
 * must outlive them.
 */
#include "api/webfs.hpp"

#include <algorithm>

namespace pellix::api {

namespace {

// "a/b" -> "a/b/", "" -> "" (the root).
std::string folderPrefix(std::string_view dir) {
    while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
    std::string prefix(dir);
    // The closing slash keeps "dist/js" from matching a sibling such as "dist/js2/a.js".
    if (!prefix.empty()) prefix += '/';
    return prefix;
}

}  // namespace

FileSet::FileSet(std::vector<EmbeddedFile> files) : files_(std::move(files)) {
    std::ranges::sort(files_, {}, &EmbeddedFile::path);
}

Result<FileSet> FileSet::Sub(std::string_view dir) const {
    const std::string prefix = folderPrefix(dir);
    FileSet sub;
    auto it = std::ranges::lower_bound(files_, std::string_view(prefix), {}, &EmbeddedFile::path);
    // Cutting the same prefix from neighbours keeps their order, so the new set needs no sort of
    // its own.
    for (; it != files_.end() && it->path.starts_with(prefix); ++it)
        sub.files_.push_back({it->path.substr(prefix.size()), it->data});
    if (sub.files_.empty()) return Fail("open " + std::string(dir) + ": file does not exist");
    return sub;
}

std::optional<std::string_view> FileSet::Open(std::string_view path) const {
    auto it = std::ranges::lower_bound(files_, path, {}, &EmbeddedFile::path);
    // The search gives the first path not below the wanted one, which may be a different file,
    // hence the comparison.
    if (it == files_.end() || it->path != path) return std::nullopt;
    return it->data;
}

bool FileSet::IsDir(std::string_view path) const {
    const std::string prefix = folderPrefix(path);
    if (prefix.empty()) return true;
    auto it = std::ranges::lower_bound(files_, std::string_view(prefix), {}, &EmbeddedFile::path);
    return it != files_.end() && it->path.starts_with(prefix);
}

std::vector<std::string> FileSet::List(std::string_view dir) const {
    const std::string prefix = folderPrefix(dir);
    std::vector<std::string> names;
    auto it = std::ranges::lower_bound(files_, std::string_view(prefix), {}, &EmbeddedFile::path);
    for (; it != files_.end() && it->path.starts_with(prefix); ++it) {
        std::string_view rest = it->path.substr(prefix.size());
        const auto slash = rest.find('/');
        // With "dist/a.js" and "dist/js/b.js", listing "dist" gives "a.js" and "js/".
        std::string name(slash == std::string_view::npos ? rest : rest.substr(0, slash + 1));
        // Files of one folder are adjacent in sorted order.
        if (names.empty() || names.back() != name) names.push_back(std::move(name));
    }
    return names;
}

const FileSet& EmbeddedFiles() {
    static const FileSet set = [] {
        std::vector<EmbeddedFile> files;
        files.reserve(embedded::kBlobCount);
        for (std::size_t i = 0; i < embedded::kBlobCount; ++i) {
            const embedded::Blob& b = embedded::kBlobs[i];
            // The explicit length keeps data with zero bytes whole.
            files.push_back({b.path, std::string_view(b.data, static_cast<std::size_t>(*b.size))});
        }
        return FileSet(std::move(files));
    }();
    return set;
}

}  // namespace pellix::api
