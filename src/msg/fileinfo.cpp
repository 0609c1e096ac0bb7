/*
 * Gives entries, folder views and resolved files their JSON form by two routes that have to agree:
 * ToJson builds a util::Json value, while WriteJson and WriteJsonParts append straight to a
 * JsonWriter. Streamed lists of both kinds pass through writeEntries and writeEntry, so a member
 * added to ToJson has to be added there too. A function from WriteJsonParts keeps its own position
 * between calls and returns true while more is to come. After it returns false the value is
 * closed, and another call would write its ending again.
 */
#include "msg/fileinfo.hpp"

namespace pellix::msg {

util::Json ToJson(const FileInfo& f) {
    util::Json j = util::Json::object();
    j["file_id"] = f.FileId;
    j["path"] = f.Path;
    j["name"] = f.Name;
    j["size"] = f.Size;
    j["modified"] = util::FormatRFC3339(f.Modified);
    j["is_folder"] = f.IsFolder;
    j["ptype"] = f.Ptype;
    j["raw_url"] = f.RawUrl;
    return j;
}

namespace {

// The eight members in ToJson's order. A folder view shows only path, name,
// size, modified and is_folder: file_id and raw_url go out empty, ptype 0.
void writeEntry(util::JsonWriter& w, const FileInfo& f, bool viewOnly) {
    w.BeginObject();
    // Both branches become a string_view, so the text is not copied.
    w.Key("file_id").String(viewOnly ? std::string_view() : f.FileId);
    w.Key("path").String(f.Path);
    w.Key("name").String(f.Name);
    w.Key("size").Int(f.Size);
    w.Key("modified").Time(f.Modified);
    w.Key("is_folder").Bool(f.IsFolder);
    w.Key("ptype").Int(viewOnly ? 0 : f.Ptype);
    w.Key("raw_url").String(viewOnly ? std::string_view() : f.RawUrl);
    w.EndObject();
}

}  // namespace

void WriteJson(util::JsonWriter& w, const FileInfo& f) { writeEntry(w, f, false); }

Result<void> FromJson(const util::Json& j, FileInfo& out) {
    if (auto r = util::ExpectObject(j, "FileInfo"); !r) return r;
    // Starting from out, not from an empty FileInfo, is what lets absent members keep their value.
    FileInfo f = out;  // applied whole or not at all
    // Each later read runs only while r is still good, so r ends up holding the first failure.
    Result<void> r = util::ReadMember(j, "file_id", f.FileId);
    if (r) r = util::ReadMember(j, "path", f.Path);
    if (r) r = util::ReadMember(j, "name", f.Name);
    if (r) r = util::ReadMember(j, "size", f.Size);
    if (r) r = util::ReadMember(j, "modified", f.Modified);
    if (r) r = util::ReadMember(j, "is_folder", f.IsFolder);
    if (r) r = util::ReadMember(j, "ptype", f.Ptype);
    if (r) r = util::ReadMember(j, "raw_url", f.RawUrl);
    if (r) out = std::move(f);
    return r;
}

namespace {

// What the folder view shows of an entry.
FileInfo viewed(const FileInfo& e) {
    // Members not copied here keep their defaults, which gives the empty file_id and raw_url and
    // the ptype 0.
    FileInfo f;
    f.Path = e.Path;
    f.Name = e.Name;
    f.Size = e.Size;
    f.Modified = e.Modified;
    f.IsFolder = e.IsFolder;
    return f;
}

bool hasEntries(const ListFileResp& r) { return r.List && !r.List->empty(); }

// Writes list[next..] until w holds upTo bytes; true once all are written.
bool writeEntries(util::JsonWriter& w, const std::vector<FileInfo>& list, std::size_t& next, std::size_t upTo,
                  bool viewOnly) {
    // The size is tested before an entry, never inside one, so the text may pass upTo by part of
    // an entry. With upTo 400 and five entries of 150 bytes, three are written (450 bytes), next
    // is 3 and the following call resumes there.
    for (; next < list.size() && w.Text().size() < upTo; ++next) writeEntry(w, list[next], viewOnly);
    return next == list.size();
}

}  // namespace

util::Json ToJson(const ListFileResp& r) {
    util::Json j = util::Json::object();
    if (hasEntries(r)) {
        util::Json& list = j["list"] = util::Json::array();
        for (const FileInfo& e : *r.List) list.push_back(ToJson(viewed(e)));
    } else {
        j["list"] = nullptr;
    }
    j["topmd"] = r.Topmd;
    j["readme"] = r.Readme;
    return j;
}

// Written member by member as ToJson(viewed(e)) would give them, without
// copying the entries.
void WriteJson(util::JsonWriter& w, const ListFileResp& r) {
    // About what an entry with a short name takes.
    if (hasEntries(r)) w.Reserve(r.List->size() * 192);
    util::JsonParts parts = WriteJsonParts(r);
    // With the largest size_t as limit, the first call writes everything and returns false.
    while (parts(w, static_cast<std::size_t>(-1))) {
    }
}

util::JsonParts WriteJsonParts(ListFileResp r) {
    enum class Stage { Begin, Entries, Texts };
    return [r = std::move(r), stage = Stage::Begin, next = std::size_t{0}](util::JsonWriter& w,
                                                                           std::size_t upTo) mutable {
        // The stages are separate ifs so that one call can run through several of them; a short
        // list is opened, filled and closed at once.
        if (stage == Stage::Begin) {
            w.BeginObject().Key("list");
            if (hasEntries(r)) {
                w.BeginArray();
                stage = Stage::Entries;
            } else {
                w.Null();
                stage = Stage::Texts;
            }
        }
        if (stage == Stage::Entries) {
            if (!writeEntries(w, *r.List, next, upTo, true)) return true;
            w.EndArray();
            stage = Stage::Texts;
        }
        // Both texts are written whole whatever upTo says, so the last part can be much larger
        // than the others.
        w.Key("topmd").String(r.Topmd);
        w.Key("readme").String(r.Readme);
        w.EndObject();
        return false;
    };
}

util::JsonParts WriteJsonParts(std::optional<std::vector<FileInfo>> list) {
    return [list = std::move(list), begun = false, next = std::size_t{0}](util::JsonWriter& w,
                                                                         std::size_t upTo) mutable {
        // Only a missing list is null here; an empty one gives [], unlike the folder view.
        if (!list) {
            w.Null();
            return false;
        }
        if (!begun) {
            w.BeginArray();
            begun = true;
        }
        if (!writeEntries(w, *list, next, upTo, false)) return true;
        w.EndArray();
        return false;
    };
}

util::Json ToJson(const GetFileResp& r) {
    util::Json j = ToJson(r.File);
    // Overwrites the raw_url that ToJson(r.File) has just set.
    j["raw_url"] = r.RawUrl;
    return j;
}

}  // namespace pellix::msg
