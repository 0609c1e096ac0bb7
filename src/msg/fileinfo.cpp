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

Result<void> FromJson(const util::Json& j, FileInfo& out) {
    if (auto r = util::ExpectObject(j, "FileInfo"); !r) return r;
    FileInfo f = out;  // applied whole or not at all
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

util::Json ToJson(const ListFileResp& r) {
    util::Json j = util::Json::object();
    j["list"] = util::ListToJson(r.List, [](const FileInfo& f) { return ToJson(f); });
    j["topmd"] = r.Topmd;
    j["readme"] = r.Readme;
    return j;
}

util::Json ToJson(const GetFileResp& r) {
    util::Json j = ToJson(r.File);
    j["raw_url"] = r.RawUrl;
    return j;
}

}  // namespace pellix::msg
