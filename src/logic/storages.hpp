#pragma once
// Mounted storages: the mount table (mount path to engine instance) and the
// lifecycle of stored storages: load, add, change, switch, delete.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.hpp"
#include "storage/storage.hpp"
#include "util/result.hpp"

namespace pellix::logic {

// Mounts every enabled stored storage; called once at start-up.
void loadAllStorage();

// Creates an instance of the record's engine and mounts it.
Result<void> LoadStorage(const model::Storage& record);
// Configures, mounts and enters the instance, and keeps the outcome as the
// record's status. A stored record is entered even when its mount fails.
Result<void> initStorage(const std::shared_ptr<storage::Storage>& instance, model::Storage record);

// The administrator's operations; their error texts reach the client.
Result<void> MountStorage(model::Storage record);
Result<void> UpdateStorage(model::Storage record);
Result<void> SwitchStorage(std::uint64_t id);
Result<void> DeleteStorage(std::uint64_t id);

// The instance entered under exactly this mount path.
Result<std::shared_ptr<storage::Storage>> GetStorageByMountPath(std::string_view mountPath);

// Keeps an engine's renewed access token in its record (and in the database
// once the storage is stored).
void SyncUpdateStorage(storage::Storage& instance, const std::string& token);

struct MountedStorage {
    std::string mountPath;
    std::shared_ptr<storage::Storage> instance;
};
// Every entry of the mount table, sorted by mount path.
std::vector<MountedStorage> mountedStorages();
// The instance under exactly mountPath, or null.
std::shared_ptr<storage::Storage> mountedAt(std::string_view mountPath);
// The instance mounted at path or at its nearest ancestor, or null.
std::shared_ptr<storage::Storage> mountOwning(std::string_view path);
// Empties the mount table; the stored records stay as they are.
void unmountAll();

}  // namespace pellix::logic
