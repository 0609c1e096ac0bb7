/*
 * Builds the menu table once, on the first call of either list function, and hands out references
 * to its two vectors: the whole table and a copy of the entries without IsAdmin. The
 * "documentation" entry takes its path from the configuration at that moment. ToJson converts one
 * entry and, through its children, the entries below it.
 */
#include "conf/menu.hpp"

#include "conf/conf.hpp"

namespace pellix::conf {

namespace {

struct Menus {
    std::vector<Menu> all;
    std::vector<Menu> nonAdmin;
};

Menus buildMenus() {
    const std::string docs = OptionalSetting("server", "docs_url").value_or(std::string(kDefaultDocsUrl));
    Menus m;
    m.all = {
        {"home", "/@admin/home", false, "Postcard", 0, std::nullopt},
        {"storage", "/@admin/storage", true, "MostlyCloudy", 0, std::nullopt},
        {"folder", "/@admin/folder", true, "FolderOpened", 0, std::nullopt},
        {"user", "/@admin/user", true, "User", 0, std::nullopt},
        {"site", "/@admin/preference/site", true, "Monitor", 0, std::nullopt},
        {"display", "/@admin/preference/display", true, "Camera", 0, std::nullopt},
        {"backup", "/@admin/backup", true, "Sort", 0, std::nullopt},
        {"documentation", docs, false, "Star", 2, std::nullopt},
        {"cdhomepage", "/", false, "House", 1, std::nullopt},
    };
    // With the table above this picks home, documentation and cdhomepage.
    for (const Menu& e : m.all) {
        if (!e.IsAdmin) m.nonAdmin.push_back(e);
    }
    return m;
}

// Built on first use, which is after config.ini has been read: the table
// depends on one of its keys.
const Menus& menus() {
    // A local static is initialised once even when threads race here. Later changes to docs_url
    // have no effect, and the references handed out stay valid while the program runs.
    static const Menus m = buildMenus();
    return m;
}

}  // namespace

const std::vector<Menu>& MenuList() { return menus().all; }

const std::vector<Menu>& NonAdminMenuList() { return menus().nonAdmin; }

util::Json ToJson(const Menu& m) {
    util::Json j = util::Json::object();
    j["name"] = m.Name;
    j["path"] = m.Path;
    j["icon"] = m.Icon;
    j["mtype"] = m.Mtype;
    j["children"] = util::ListToJson(m.Children, [](const Menu& c) { return ToJson(c); });
    return j;
}

}  // namespace pellix::conf
