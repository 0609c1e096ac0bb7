// The administration of mounted storages.

#include "api/handle.hpp"
#include "api/routes.hpp"
#include "logic/registry.hpp"
#include "logic/storages.hpp"
#include "model/db.hpp"

namespace pellix::api {

namespace {

void listStorage(http::Context& c) {
    Handle(c, [] { return model::GetAllStorage(); });
}

void getStorage(http::Context& c) {
    // Only the ID of the decoded record is used, yet the whole body must still decode, or Handle
    // answers code 400 before this runs.
    Handle<model::Storage>(c, [](model::Storage& s) { return model::GetStorage(s.ID); });
}

void mountStorage(http::Context& c) {
    // The record is a local of Handle that nothing reads after the work returns, so it can be
    // moved from.
    Handle<model::Storage>(c, [](model::Storage& s) { return logic::MountStorage(std::move(s)); });
}

void updateStorage(http::Context& c) {
    Handle<model::Storage>(c, [](model::Storage& s) { return logic::UpdateStorage(std::move(s)); });
}

void switchStorage(http::Context& c) {
    // Only the ID is passed on, so no other field the client sends can choose the outcome of the
    // switch.
    Handle<model::Storage>(c, [](model::Storage& s) { return logic::SwitchStorage(s.ID); });
}

void deleteStorage(http::Context& c) {
    Handle<model::Storage>(c, [](model::Storage& s) { return logic::DeleteStorage(s.ID); });
}

void listEngineName(http::Context& c) {
    Handle(c, [] { return logic::GetAllEngineName(); });
}

void listEngineForm(http::Context& c) {
    Handle(c, [] { return logic::EngineFormsJson(); });
}

}  // namespace

// Adds no access check of its own: AddRouterAdmin passes a group that already carries StrictAuth.
void AddRouterStorage(http::RouterGroup group) {
    group.GET("/list", {listStorage});
    // A POST although it only reads, because the ID comes in the JSON body.
    group.POST("/get", {getStorage});
    group.POST("/mount", {mountStorage});
    group.POST("/update", {updateStorage});
    group.POST("/switch", {switchStorage});
    group.POST("/delete", {deleteStorage});
    group.GET("/listname", {listEngineName});
    group.GET("/listform", {listEngineForm});
}

}  // namespace pellix::api
