#include "logic/folders.hpp"

#include <memory>
#include <string>
#include <vector>

#include "logic/folder_password.hpp"
#include "model/db.hpp"
#include "storage/snapshot.hpp"
#include "util/path.hpp"

namespace pellix::logic {
namespace {

// The stored settings with their folders in standard form, as of one version
// of the table. Replaced whole; readers keep the copy they took.
struct FolderRules {
    std::uint64_t version = 0;  // the table's versions start at 1
    std::vector<model::FolderSetting> settings;
};

storage::Snapshot<FolderRules> gRules;

// Every check reads the settings as stored now: the copy is taken again
// whenever a setting was written since it was made. Downloads ask on every
// request, so the table is not read for each of them.
Result<std::shared_ptr<const FolderRules>> folderRules() {
    const std::uint64_t version = model::FolderSettingsVersion();
    std::shared_ptr<const FolderRules> rules = gRules.Load();
    if (rules->version == version) return rules;
    auto settings = model::GetAllFolderSetting();
    if (!settings) return Fail(settings.error());
    FolderRules fresh{version, std::move(*settings)};
    for (model::FolderSetting& s : fresh.settings) {
        if (!s.Folder.empty()) s.Folder = util::StandardPath(s.Folder);
    }
    gRules.Store(fresh);
    return std::make_shared<const FolderRules>(std::move(fresh));
}

// Whether folder is path itself or one of its ancestors; both in standard form.
bool governs(std::string_view folder, std::string_view path) {
    if (folder.empty()) return false;
    if (folder == "/") return true;
    if (path.size() < folder.size() || path.substr(0, folder.size()) != folder) return false;
    return path.size() == folder.size() || path[folder.size()] == '/';
}

// The setting with a password nearest above (or at) a standardized path.
const model::FolderSetting* nearestProtected(const FolderRules& rules, std::string_view path) {
    const model::FolderSetting* nearest = nullptr;
    for (const auto& s : rules.settings) {
        if (s.Password.empty() || !governs(s.Folder, path)) continue;
        if (nearest == nullptr || s.Folder.size() > nearest->Folder.size()) nearest = &s;
    }
    return nearest;
}

}  // namespace

FolderAccess IsFolderForbidden(const model::User* account, std::string_view path, std::string_view password) {
    if (account != nullptr && account->Username == "admin") return {};
    auto rules = folderRules();
    if (!rules) return {false, rules.error()};
    const model::FolderSetting* nearest = nearestProtected(**rules, util::StandardPath(path));
    if (nearest != nullptr && !FolderPasswordMatches(nearest->Password, password)) return {true, Error{kErrAccessPwd}};
    return {};
}

bool IsBelowProtectedFolder(std::string_view path) {
    auto rules = folderRules();
    // Unknown is treated as protected: a signature too many costs less than
    // a protected file served to anyone.
    if (!rules) return true;
    return nearestProtected(**rules, util::StandardPath(path)) != nullptr;
}

Result<model::FolderSetting> FolderSettingOf(std::string_view path) {
    auto rules = folderRules();
    if (!rules) return Fail(rules.error());
    const std::string standard = util::StandardPath(path);
    for (const auto& s : (*rules)->settings) {
        if (s.Folder == standard) return s;
    }
    return model::FolderSetting{};
}

Result<void> AddFolderSetting(model::FolderSetting f) {
    f.ID = 0;
    auto password = FolderPasswordToStore(f.Password, "");
    if (!password) return Fail(password.error());
    f.Password = std::move(*password);
    return model::Insert(f);
}

Result<void> UpdateFolderSetting(const model::FolderSetting& f) {
    auto current = model::GetFolderSetting(f.ID);
    if (!current) return Fail(current.error());
    model::FolderSetting replacement = f;
    auto password = FolderPasswordToStore(f.Password, current->Password);
    if (!password) return Fail(password.error());
    replacement.Password = std::move(*password);
    return model::Save(replacement);
}

Result<void> DeleteFolderSetting(std::uint64_t id) {
    if (auto current = model::GetFolderSetting(id); !current) return Fail(current.error());
    return model::DeleteFolderSetting(id);
}

}  // namespace pellix::logic
