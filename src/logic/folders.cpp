#include "logic/folders.hpp"

#include <string>

#include "model/db.hpp"
#include "util/path.hpp"

namespace pellix::logic {
namespace {

// Whether folder is path itself or one of its ancestors; both exact texts,
// path in standard form.
bool governs(std::string_view folder, std::string_view path) {
    if (folder.empty()) return false;
    if (folder == "/") return true;
    if (path.size() < folder.size() || path.substr(0, folder.size()) != folder) return false;
    return path.size() == folder.size() || path[folder.size()] == '/';
}

}  // namespace

FolderAccess IsFolderForbidden(const model::User* account, std::string_view path, std::string_view password) {
    if (account != nullptr && account->Username == "admin") return {};

    std::string standard = util::StandardPath(std::string(path));
    // One read of all settings: their number is small and fixed by the
    // administrator, while a path's depth is the client's choice.
    auto settings = model::GetAllFolderSetting();
    if (!settings) return {false, settings.error()};

    const model::FolderSetting* nearest = nullptr;
    for (const auto& s : *settings) {
        if (s.Password.empty() || !governs(s.Folder, standard)) continue;
        if (nearest == nullptr || s.Folder.size() > nearest->Folder.size()) nearest = &s;
    }
    if (nearest != nullptr && nearest->Password != password) return {true, Error{kErrAccessPwd}};
    return {};
}

Result<void> UpdateFolderSetting(const model::FolderSetting& f) {
    if (auto current = model::GetFolderSetting(f.ID); !current) return Fail(current.error());
    model::FolderSetting replacement = f;
    return model::Save(replacement);
}

Result<void> DeleteFolderSetting(std::uint64_t id) {
    if (auto current = model::GetFolderSetting(id); !current) return Fail(current.error());
    return model::DeleteFolderSetting(id);
}

}  // namespace pellix::logic
