#include "logic/folders.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "logic/folder_password.hpp"
#include "logic/link_target.hpp"
#include "logic/tree.hpp"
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

// Whether a folder with a password lies strictly below mountPath. Only then
// can a link of the storage lead into a guarded folder that its own path
// does not name: one at or above the mount path guards all of the storage.
bool guardedInside(const FolderRules& rules, std::string_view mountPath) {
    for (const auto& s : rules.settings) {
        if (!s.Password.empty() && s.Folder != mountPath && governs(mountPath, s.Folder)) return true;
    }
    return false;
}

// The virtual path a standardized path leads to through its storage's
// links, when that may matter: following a path costs a look-up per name,
// so it is done only where a guarded folder lies inside the storage.
std::optional<std::string> linkedPath(const FolderRules& rules, const std::string& path) {
    const std::shared_ptr<storage::Storage> s = ResolveStorage(path);
    if (!s || !guardedInside(rules, s->GetData()->MountPath)) return std::nullopt;
    return LinkTarget(path, *s);
}

// The nearest settings with a password above the path as asked and above
// where it leads, in that order; either may be null.
struct Guards {
    const model::FolderSetting* asked = nullptr;
    const model::FolderSetting* reached = nullptr;
};
Guards guardsOf(const FolderRules& rules, std::string_view rawPath) {
    const std::string path = util::StandardPath(rawPath);
    Guards g{nearestProtected(rules, path), nullptr};
    if (std::optional<std::string> target = linkedPath(rules, path)) g.reached = nearestProtected(rules, *target);
    return g;
}

// Both must let the password pass: one password cannot open two folders
// guarded differently, so such a link stays closed.
FolderAccess judge(const Guards& g, std::string_view password) {
    for (const model::FolderSetting* guard : {g.asked, g.reached}) {
        if (guard != nullptr && !FolderPasswordMatches(guard->Password, password)) {
            return {true, Error{kErrAccessPwd}, std::nullopt};
        }
    }
    return {};
}

// What failed guesses are counted against: the settings whose password is
// guessed, by id (a folder renamed in its setting keeps its count; a link
// into another guarded folder is a guess at the pair).
std::string guardKey(const Guards& g) {
    std::string key = g.asked != nullptr ? std::to_string(g.asked->ID) : std::string();
    if (g.reached != nullptr && g.reached != g.asked) {
        if (!key.empty()) key += '+';
        key += std::to_string(g.reached->ID);
    }
    return key;
}

void appendField(std::string& out, std::string_view field) {
    out.append(std::to_string(field.size())).append(":").append(field);
}

}  // namespace

FolderAccess IsFolderForbidden(const model::User* account, std::string_view path, std::string_view password) {
    if (account != nullptr && account->Username == "admin") return {};
    auto rules = folderRules();
    if (!rules) return {false, rules.error(), std::nullopt};
    return judge(guardsOf(**rules, path), password);
}

FolderAccess CheckFolderPassword(SignInThrottle& throttle, const model::User* account, std::string_view path,
                                 std::string_view password, std::string_view address) {
    if (account != nullptr && account->Username == "admin") return {};
    auto rules = folderRules();
    if (!rules) return {false, rules.error(), std::nullopt};
    const Guards g = guardsOf(**rules, path);
    if ((g.asked == nullptr && g.reached == nullptr) || password.empty()) return judge(g, password);

    const std::string folder = guardKey(g);
    auto admitted = throttle.Admit(address, folder, SignInThrottle::Clock::now());
    if (!admitted) {
        // Whole seconds, rounded up: a client that waits as told is let in.
        const auto wait = std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(admitted.error()));
        return {true, Error{kErrTooManyFolderPasswords}, wait};
    }
    FolderAccess access = judge(g, password);
    throttle.Settle(address, folder, *admitted,
                    access.forbidden ? SignInThrottle::Outcome::Failed : SignInThrottle::Outcome::Succeeded,
                    SignInThrottle::Clock::now());
    return access;
}

bool IsBelowProtectedFolder(std::string_view path) {
    Result<FolderGuard> guard = GuardOf(path);
    // Unknown is treated as protected: a signature too many costs less than
    // a protected file served to anyone.
    return !guard || guard->guarded;
}

Result<FolderGuard> GuardOf(std::string_view path) {
    auto rules = folderRules();
    if (!rules) return Fail(rules.error());
    const Guards g = guardsOf(**rules, path);
    FolderGuard out;
    for (const model::FolderSetting* guard : {g.asked, g.reached}) {
        if (guard == nullptr) continue;
        out.guarded = true;
        appendField(out.stamp, std::to_string(guard->ID));
        appendField(out.stamp, guard->Folder);
        appendField(out.stamp, guard->Password);
    }
    return out;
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
