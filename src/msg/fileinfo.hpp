#pragma once
// Entries of the virtual tree as engines return them, their JSON form, and
// resolved links.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"
#include "util/json_writer.hpp"
#include "util/result.hpp"
#include "util/time.hpp"

namespace pellix::msg {

// The read-only view of one entry. Entries are filled once and then only read,
// so cached ones can be shared between requests.
class Finfo {
public:
    virtual ~Finfo() = default;
    virtual const std::string& GetFileId() const = 0;
    virtual const std::string& GetName() const = 0;
    virtual const std::string& GetPath() const = 0;
    virtual const std::string& GetRaw() const = 0;
    virtual std::int64_t GetSize() const = 0;
    virtual bool IsDir() const = 0;
    virtual const util::Time& ModTime() const = 0;
};

struct FileInfo final : Finfo {
    std::string FileId;
    std::string Path;
    std::string Name;
    std::int64_t Size = 0;
    util::Time Modified;
    bool IsFolder = false;
    std::int64_t Ptype = 0;
    std::string RawUrl;

    const std::string& GetFileId() const override { return FileId; }
    const std::string& GetName() const override { return Name; }
    const std::string& GetPath() const override { return Path; }
    const std::string& GetRaw() const override { return RawUrl; }
    std::int64_t GetSize() const override { return Size; }
    bool IsDir() const override { return IsFolder; }
    const util::Time& ModTime() const override { return Modified; }
};

// All eight members, always, in declaration order.
util::Json ToJson(const FileInfo& f);
void WriteJson(util::JsonWriter& w, const FileInfo& f);
// Absent members keep their value; a wrong JSON type fails.
Result<void> FromJson(const util::Json& j, FileInfo& out);

// Where a file's content can be fetched: a local path for direct engines, an
// address to redirect to otherwise. Expire is how long it may be cached: zero
// means the cache's default, negative means for the life of the process.
struct LinkInfo {
    std::string Url;
    std::chrono::nanoseconds Expire{0};
};

// A folder as the web client shows it. List is the folder's listing as it
// was made (shared, perhaps with the cache, and never changed); the view
// shows only path, name, size, modified and is_folder of each entry, so its
// JSON form sends file_id and raw_url empty and ptype 0. A missing or empty
// list is null.
struct ListFileResp {
    std::shared_ptr<const std::vector<FileInfo>> List;
    std::string Topmd;
    std::string Readme;
};

util::Json ToJson(const ListFileResp& r);
// The same bytes as DumpJson(ToJson(r)), without building the Json value.
void WriteJson(util::JsonWriter& w, const ListFileResp& r);
// WriteJson's bytes a part at a time (a few entries per part), for answers
// streamed to the client; the parts share r's entries, never copy them.
util::JsonParts WriteJsonParts(ListFileResp r);
// A list of whole entries (null when there is none), as ToJson gives each,
// a part at a time.
util::JsonParts WriteJsonParts(std::optional<std::vector<FileInfo>> list);

// One entry with the address its content is fetched from. File's own RawUrl
// is not sent: the answer's single raw_url key carries RawUrl.
struct GetFileResp {
    FileInfo File;
    std::string RawUrl;
};

util::Json ToJson(const GetFileResp& r);

}  // namespace pellix::msg
