#pragma once
// A fresh SQLite database file in its own temporary directory, open as the
// process-wide database for the lifetime of the object.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "model/db.hpp"

namespace pellix::testing {

class TempDatabase {
public:
    TempDatabase() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pellix-f-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        dir_ = tmpl;
        auto r = model::OpenDb(dir_ + "/test.db");
        if (!r) ADD_FAILURE() << "OpenDb: " << r.error().text;
    }
    ~TempDatabase() {
        model::CloseDb();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TempDatabase(const TempDatabase&) = delete;
    TempDatabase& operator=(const TempDatabase&) = delete;

    const std::string& Dir() const { return dir_; }
    // Closes and reopens the same file, as a restart of the process would.
    void Reopen() {
        model::CloseDb();
        auto r = model::OpenDb(dir_ + "/test.db");
        if (!r) ADD_FAILURE() << "OpenDb: " << r.error().text;
    }

private:
    std::string dir_;
};

}  // namespace pellix::testing
