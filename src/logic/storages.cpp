#include "logic/storages.hpp"

#include <map>
#include <mutex>
#include <shared_mutex>

#include "log/log.hpp"
#include "logic/registry.hpp"
#include "model/db.hpp"
#include "util/path.hpp"
#include "util/time.hpp"

namespace pellix::logic {

namespace {

constexpr const char* kStatusWork = "work";
constexpr const char* kStatusDisabled = "disabled";

// Each single put, look-up or removal is atomic; engines are never called
// while the lock is held.
class MountTable {
public:
    void Put(const std::string& mountPath, std::shared_ptr<storage::Storage> instance) {
        std::unique_lock lock(mu_);
        std::swap(table_[mountPath], instance);
        lock.unlock();  // the replaced instance goes without the lock held
    }

    void Remove(std::string_view mountPath) {
        std::shared_ptr<storage::Storage> removed;
        std::unique_lock lock(mu_);
        if (auto it = table_.find(mountPath); it != table_.end()) {
            removed = std::move(it->second);
            table_.erase(it);
        }
    }

    std::shared_ptr<storage::Storage> Find(std::string_view mountPath) const {
        std::shared_lock lock(mu_);
        auto it = table_.find(mountPath);
        return it == table_.end() ? nullptr : it->second;
    }

    // The instance mounted at path or at its nearest ancestor, found under
    // one hold of the lock (every request resolves its path this way).
    std::shared_ptr<storage::Storage> FindOwner(std::string_view path) const {
        std::shared_lock lock(mu_);
        for (std::string_view p = path;;) {
            if (auto it = table_.find(p); it != table_.end()) return it->second;
            if (p.empty() || p == "/") return nullptr;
            const std::size_t cut = p.rfind('/');
            if (cut == std::string_view::npos) return nullptr;
            p = cut == 0 ? std::string_view("/") : p.substr(0, cut);
        }
    }

    std::vector<MountedStorage> All() const {
        std::shared_lock lock(mu_);
        std::vector<MountedStorage> out;
        out.reserve(table_.size());
        for (const auto& [path, instance] : table_) out.push_back({path, instance});
        return out;
    }

    void Clear() {
        std::map<std::string, std::shared_ptr<storage::Storage>, std::less<>> old;
        std::unique_lock lock(mu_);
        old.swap(table_);
    }

private:
    mutable std::shared_mutex mu_;
    std::map<std::string, std::shared_ptr<storage::Storage>, std::less<>> table_;
};

MountTable& mountTable() {
    static MountTable t;
    return t;
}

// Administrator operations run one at a time, so that a check of the stored
// records (such as a free mount path) still holds when the operation acts on
// it. Requests never take this lock.
std::mutex& lifecycleMutex() {
    static std::mutex mu;
    return mu;
}

Result<void> refuseTakenMountPath(const std::string& mountPath) {
    Result<std::vector<model::Storage>> all = model::GetAllStorage();
    if (!all) return Fail(all.error());
    for (const model::Storage& s : *all) {
        if (util::StandardPath(s.MountPath) == mountPath) {
            return Fail("mount path already in use: " + mountPath);
        }
    }
    return {};
}

// Writes the instance's token as it is now into its stored record. One write
// at a time, each reading the token under the lock, so the last write is of
// the newest token whichever of two renewals (or the storing of a new
// record) gets there last. Only the token column: the engine's copy of the
// rest may be older than what an administrator stored meanwhile. Best
// effort: the engine already uses the token.
void storeToken(const storage::Storage& instance) {
    static std::mutex mu;
    std::lock_guard lock(mu);
    model::Storage now = *instance.GetData();
    if (now.ID == 0) return;
    (void)model::SaveColumns(now, {"token"});
}

}  // namespace

std::vector<MountedStorage> mountedStorages() { return mountTable().All(); }

std::shared_ptr<storage::Storage> mountedAt(std::string_view mountPath) { return mountTable().Find(mountPath); }

std::shared_ptr<storage::Storage> mountOwning(std::string_view path) { return mountTable().FindOwner(path); }

void unmountAll() { mountTable().Clear(); }

Result<std::shared_ptr<storage::Storage>> GetStorageByMountPath(std::string_view mountPath) {
    std::shared_ptr<storage::Storage> s = mountTable().Find(mountPath);
    if (!s) return Fail("no mount path for an storage is: " + std::string(mountPath));
    return s;
}

Result<void> initStorage(const std::shared_ptr<storage::Storage>& instance, model::Storage record) {
    instance->SetData(record);
    if (Result<void> filled = instance->GetExtra().FillJson(record.Extra); !filled) return filled;

    Result<void> mounted = instance->Mount();
    if (!mounted && record.ID == 0) return mounted;

    mountTable().Put(record.MountPath, instance);

    std::string status = mounted ? kStatusWork : mounted.error().text;
    if (status != record.Status && record.ID != 0) {
        record.Status = std::move(status);
        // The mount's outcome matters more than keeping its status.
        (void)model::SaveColumns(record, {"status"});
    }
    return mounted;
}

Result<void> LoadStorage(const model::Storage& record) {
    Result<StorageFunc> factory = GetEngine(record.Engine);
    if (!factory) return Fail("failed get engine:" + record.Engine);
    return initStorage((*factory)(), record);
}

void loadAllStorage() {
    std::lock_guard lock(lifecycleMutex());
    Result<std::vector<model::Storage>> records = model::GetAllEnableStorage();
    if (!records) {
        log::ConsoleSugar().error("failed get enabled storages: {}", records.error().text);
        return;
    }
    std::size_t loaded = 0;
    for (const model::Storage& record : *records) {
        if (Result<void> r = LoadStorage(record); !r) {
            log::ConsoleSugar().error("load storage: [{}], engine: [{}], {}", record.MountPath, record.Engine,
                                      r.error().text);
        } else {
            ++loaded;
        }
    }
    log::ConsoleSugar().info("load storage success: [{}/{}]", loaded, records->size());
}

Result<void> MountStorage(model::Storage record) {
    std::lock_guard lock(lifecycleMutex());
    record.ID = 0;  // the database assigns it
    record.MountPath = util::StandardPath(record.MountPath);
    Result<StorageFunc> factory = GetEngine(record.Engine);
    if (!factory) return Fail(factory.error());
    if (Result<void> free = refuseTakenMountPath(record.MountPath); !free) return free;

    std::shared_ptr<storage::Storage> instance = (*factory)();
    if (record.Disabled) {
        // Stored as it will be served: not mounted until switched on, its
        // settings checked and kept in the engine's form all the same.
        record.Status = kStatusDisabled;
        if (Result<void> filled = instance->GetExtra().FillJson(record.Extra); !filled) return filled;
        record.Extra = instance->GetExtra().Json();
        return model::Insert(record);
    }
    record.Status = kStatusWork;
    // The mounted record carries its time as the stored one will (storing
    // stamps it again, a moment later): the tree dates the mount point by it.
    record.UpdatedAt = util::Now();
    if (Result<void> r = initStorage(instance, record); !r) return r;

    record.Extra = instance->GetExtra().Json();
    // The token the mount obtained (a peer's sign-in) is stored with it.
    record.Token = instance->GetData()->Token;
    if (Result<void> r = model::Insert(record); !r) {
        // The free mount path was checked under the lifecycle lock, so this is
        // a database failure: take back what initStorage entered.
        if (mountTable().Find(record.MountPath) == instance) mountTable().Remove(record.MountPath);
        return r;
    }
    // From here on the instance's renewals reach the database; one that came
    // after the token was read above is written now.
    if (instance->AssignId(record.ID).Token != record.Token) storeToken(*instance);
    return {};
}

Result<void> UpdateStorage(model::Storage record) {
    std::lock_guard lock(lifecycleMutex());
    Result<model::Storage> old = model::GetStorage(record.ID);
    if (!old) return Fail(old.error());
    record.MountPath = util::StandardPath(record.MountPath);

    // A change of engine needs an instance of the new engine; an unknown one
    // is refused before anything is saved.
    const bool engineChanged = record.Engine != old->Engine;
    StorageFunc newEngine;
    if (engineChanged) {
        Result<StorageFunc> factory = GetEngine(record.Engine);
        if (!factory) return Fail(factory.error());
        newEngine = std::move(*factory);
    }

    if (Result<void> r = model::Save(record); !r) return r;

    if (record.Disabled) {
        if (!old->Disabled) mountTable().Remove(old->MountPath);
        return {};
    }

    Result<std::shared_ptr<storage::Storage>> instance = GetStorageByMountPath(old->MountPath);
    if (!instance) return Fail(instance.error());
    if (record.MountPath != old->MountPath) mountTable().Remove(old->MountPath);
    if (engineChanged) *instance = newEngine();
    return initStorage(*instance, record);
}

Result<void> SwitchStorage(std::uint64_t id) {
    std::lock_guard lock(lifecycleMutex());
    Result<model::Storage> record = model::GetStorage(id);
    if (!record) return Fail(record.error());
    if (record->Disabled) {
        record->Disabled = false;
        record->Status = kStatusWork;
        if (Result<void> r = model::SaveColumns(*record, {"disabled", "status"}); !r) return r;
        return LoadStorage(*record);
    }
    record->Disabled = true;
    record->Status = kStatusDisabled;
    if (Result<void> r = model::SaveColumns(*record, {"disabled", "status"}); !r) return r;
    mountTable().Remove(record->MountPath);
    return {};
}

Result<void> DeleteStorage(std::uint64_t id) {
    std::lock_guard lock(lifecycleMutex());
    Result<model::Storage> record = model::GetStorage(id);
    if (!record) return Fail(record.error());
    if (!record->Disabled) mountTable().Remove(record->MountPath);
    return model::DeleteStorage(id);
}

void SyncUpdateStorage(storage::Storage& instance, const std::string& token) {
    // A record not stored yet keeps it in memory until MountStorage stores it.
    if (instance.ExchangeToken(token)) storeToken(instance);
}

}  // namespace pellix::logic
