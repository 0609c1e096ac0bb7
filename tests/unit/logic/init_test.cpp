#include "logic/init.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "conf/conf.hpp"
#include "log/log.hpp"
#include "logic/preferences.hpp"
#include "model/db.hpp"
#include "unit/logic/init_test_db.hpp"

namespace pellix::logic {
namespace {

class InitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(conf::UseConfigText("[secure]\njwt_secret = init-test\n").has_value());
    }
    // Replaces a table by a view over a missing one: opening the database
    // can't repair it, and every read of it fails.
    void breakTable(const std::string& table) {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open((db_.Dir() + "/test.db").c_str(), &raw), SQLITE_OK);
        std::string sql = "DROP TABLE " + table + "; CREATE VIEW " + table + " AS SELECT * FROM gone_" + table;
        EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }
    // Runs Init in a child process of its own, logging to a file, and gives
    // that file once the child ended with status 1: a supervisor must see
    // the failed start.
    std::string initInChildExpectingFailure() {
        const std::string logFile = db_.Dir() + "/run.log";
        model::CloseDb();  // the child opens its own connections
        pid_t pid = fork();
        if (pid == 0) {
            if (!model::OpenDb(db_.Dir() + "/test.db")) std::_Exit(5);
            log::InitCore(log::Settings{.enable = true, .filename = logFile});
            Init();
            std::_Exit(7);  // Init returned: not the expected outcome
        }
        int status = -1;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        db_.Reopen();
        std::ifstream in(logFile);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    pellix::testing::TempDatabase db_;
};

TEST_F(InitTest, FirstStartPreparesAccountsThenPreferencesThenStorages) {
    log::InitCore(log::Settings{});  // the console handle writes to standard output
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(Init().createdBuiltInAccounts);
    std::string console = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(model::CountUser().value(), 2);
    EXPECT_EQ(model::GetAllPreference().value().size(), 11u);
    EXPECT_EQ(CurrentPrefs()->Title, "Pellix");

    EXPECT_EQ(console.find("804937"), std::string::npos) << "the password must not be shown";

    // A second start creates nothing (start-up tells the administrator where
    // to sign in only after the first).
    EXPECT_FALSE(Init().createdBuiltInAccounts);
    EXPECT_EQ(model::CountUser().value(), 2);
}

TEST_F(InitTest, UnreadableAccountsEndTheProcessWithFailure) {
    breakTable("users");
    std::string log = initInChildExpectingFailure();
    EXPECT_NE(log.find("[ERROR]\t"), std::string::npos) << log;
    EXPECT_NE(log.find("no such table: main.gone_users"), std::string::npos) << log;
    EXPECT_TRUE(model::GetAllPreference().value().empty());  // nothing after the failed step ran
}

TEST_F(InitTest, UnreadablePreferencesEndTheProcessAfterTheAccountsExist) {
    breakTable("preferences");
    std::string log = initInChildExpectingFailure();
    EXPECT_NE(log.find("[ERROR]\t"), std::string::npos) << log;
    EXPECT_NE(log.find("no such table: main.gone_preferences"), std::string::npos) << log;
    EXPECT_EQ(model::CountUser().value(), 2);
}

}  // namespace
}  // namespace pellix::logic
