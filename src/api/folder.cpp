// The administration of folder settings (access passwords, header and
// readme texts).

#include "api/handle.hpp"
#include "api/routes.hpp"
#include "logic/folders.hpp"
#include "model/db.hpp"

namespace pellix::api {

namespace {

void listFolderSetting(http::Context& c) {
    Handle(c, [] { return model::GetAllFolderSetting(); });
}

void getFolderSetting(http::Context& c) {
    Handle<model::FolderSetting>(c, [](model::FolderSetting& f) { return model::GetFolderSetting(f.ID); });
}

// The folder is stored as sent; a second setting for one folder fails on
// the table's unique column, and the database's text goes to the client.
void addFolderSetting(http::Context& c) {
    Handle<model::FolderSetting>(c, [](model::FolderSetting& f) { return logic::AddFolderSetting(f); });
}

void updateFolderSetting(http::Context& c) {
    Handle<model::FolderSetting>(c, [](model::FolderSetting& f) { return logic::UpdateFolderSetting(f); });
}

void deleteFolderSetting(http::Context& c) {
    Handle<model::FolderSetting>(c, [](model::FolderSetting& f) { return logic::DeleteFolderSetting(f.ID); });
}

}  // namespace

void AddRouterFolder(http::RouterGroup group) {
    group.GET("/list_setting", {listFolderSetting});
    group.POST("/get_setting", {getFolderSetting});
    group.POST("/add_setting", {addFolderSetting});
    group.POST("/update_setting", {updateFolderSetting});
    group.POST("/delete_setting", {deleteFolderSetting});
}

}  // namespace pellix::api
