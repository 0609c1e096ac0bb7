#pragma once
// The engine registry: every engine enters itself at start-up, so that a
// stored record naming an engine can be turned into a live instance.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/storage.hpp"
#include "util/result.hpp"

namespace pellix::logic {

// Makes a new, empty instance of one engine class.
using StorageFunc = std::function<std::shared_ptr<storage::Storage>()>;

// Enters one engine under its configured name, with its settings form. A
// later registration under the same name replaces the earlier one.
void RegisterEngine(StorageFunc factory);

// The form items of a settings record, in declaration order.
std::vector<storage::FormItem> getEngineFormExtra(const storage::ExtraItem& extra);

// "no storage named: <name>" when nobody registered it.
Result<StorageFunc> GetEngine(std::string_view name);

// Every registered name (sorted, though callers must not rely on an order).
std::vector<std::string> GetAllEngineName();

// The whole form map: engine name to its form.
std::map<std::string, storage::Form, std::less<>> GetAllEngineForm();
util::Json EngineFormsJson();

}  // namespace pellix::logic
