#pragma once
// The administration menu: one fixed table, and the part of it that
// accounts other than "admin" see.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace pellix::conf {

struct Menu {
    std::string Name;  // the client translates it
    std::string Path;  // client route or address
    bool IsAdmin = false;  // never in JSON
    std::string Icon;
    std::int64_t Mtype = 0;  // 0 client page, 1 link in the same window, 2 link in a new window
    std::optional<std::vector<Menu>> Children;
};

// Where the "documentation" entry leads unless [server] docs_url says
// otherwise: the client page that shows the README built into the program.
inline constexpr std::string_view kDefaultDocsUrl = "/@docs";

// The whole table, in its fixed order.
const std::vector<Menu>& MenuList();
// The entries without IsAdmin, in table order.
const std::vector<Menu>& NonAdminMenuList();

util::Json ToJson(const Menu& m);

}  // namespace pellix::conf
