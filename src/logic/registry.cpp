/*
 * Keeps one process-wide pair of maps, engine factories and settings forms, both keyed by the name
 * an engine reports in its own config. RegisterEngines fills them through RegisterEngine. Look-ups
 * take the lock shared and return copies, so a caller can run a factory or walk the forms after
 * the lock is released.
 */
#include "logic/registry.hpp"

#include <mutex>
#include <shared_mutex>

#include "engines/alipan/alipan.hpp"
#include "engines/baidunetdisk/baidunetdisk.hpp"
#include "engines/disk115/disk115.hpp"
#include "engines/native/native.hpp"
#include "engines/pellix/pellix.hpp"
#include "logic/init.hpp"

namespace pellix::logic {

namespace {

struct Registry {
    std::shared_mutex mu;
    std::map<std::string, StorageFunc, std::less<>> factories;
    std::map<std::string, storage::Form, std::less<>> forms;
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

// Runs the factory once on a throwaway instance to learn its name and form, so a factory must work
// before any settings are filled in. That happens before locking; both maps then change under one
// exclusive hold, and no reader sees a factory without its form.
void RegisterEngine(StorageFunc factory) {
    std::shared_ptr<storage::Storage> probe = factory();
    std::string name = probe->GetConfig().Name;
    storage::Form form{getEngineFormExtra(probe->GetExtra())};
    Registry& r = registry();
    std::unique_lock lock(r.mu);
    r.factories.insert_or_assign(name, std::move(factory));
    r.forms.insert_or_assign(std::move(name), std::move(form));
}

std::vector<storage::FormItem> getEngineFormExtra(const storage::ExtraItem& extra) {
    std::vector<storage::FormItem> items;
    for (const storage::FieldDecl& d : extra.Declarations()) {
        if (d.key.empty()) continue;
        items.push_back(storage::FormItem{
            .Name = std::string(d.key),
            .Etype = d.etype.empty() ? "input" : std::string(d.etype),
            .Dvalue = std::string(d.dvalue),
            .Options = std::string(d.options),
            .Required = d.required,
            .Tip = d.tip,
        });
    }
    return items;
}

Result<StorageFunc> GetEngine(std::string_view name) {
    Registry& r = registry();
    std::shared_lock lock(r.mu);
    auto it = r.factories.find(name);
    if (it == r.factories.end()) return Fail("no storage named: " + std::string(name));
    return it->second;
}

std::vector<std::string> GetAllEngineName() {
    Registry& r = registry();
    std::shared_lock lock(r.mu);
    std::vector<std::string> names;
    names.reserve(r.factories.size());
    for (const auto& [name, factory] : r.factories) names.push_back(name);
    return names;
}

std::map<std::string, storage::Form, std::less<>> GetAllEngineForm() {
    Registry& r = registry();
    std::shared_lock lock(r.mu);
    return r.forms;
}

util::Json EngineFormsJson() {
    util::Json j = util::Json::object();
    for (const auto& [name, form] : GetAllEngineForm()) j[name] = storage::ToJson(form);
    return j;
}

void RegisterEngines() {
    RegisterEngine(native::New);
    RegisterEngine(alipan::New);
    // Inside this namespace a plain pellix finds the nested engine namespace first, so
    // pellix::pellix would search for another one within it; the leading :: starts at the global
    // scope.
    RegisterEngine(::pellix::pellix::New);
    RegisterEngine(disk115::New);
    RegisterEngine(baidunetdisk::New);
}

}  // namespace pellix::logic
