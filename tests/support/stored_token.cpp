/*
 * Looks a token up directly in the server's SQLite file over a read-only connection. A database
 * that won't open, a statement that won't prepare, a missing row and a NULL column all give an
 * empty string.
 */
#include "support/stored_token.hpp"

#include <sqlite3.h>

namespace pellix::support {

std::string StoredToken(const Pellix& server, const std::string& mountPath) {
    sqlite3* db = nullptr;
    std::string token;
    if (sqlite3_open_v2((server.Dir() + "/runtime/data/veda.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT token FROM storages WHERE mount_path = ?", -1, &st, nullptr) ==
            SQLITE_OK) {
            sqlite3_bind_text(st, 1, mountPath.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0)) {
                token = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            }
        }
        sqlite3_finalize(st);
    }
    // sqlite3_open_v2 usually hands back a handle even when it fails, so the close belongs to both
    // paths.
    sqlite3_close(db);
    return token;
}

}  // namespace pellix::support
