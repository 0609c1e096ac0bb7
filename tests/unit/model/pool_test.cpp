/*
 * Tests the connection pool on its own, below the record functions: waiting at the limit, what
 * happens to a connection returned in mid-transaction, and a failed open. A lease returns its
 * connection when it is destroyed, so the tests use inner scopes to choose that moment. The
 * fixture gives each test its own directory and removes it at the end.
 */
#include "model/sqlite.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

namespace pellix::model::sql {
namespace {

class PoolTest : public ::testing::Test {
protected:
    PoolTest() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pellix-pool-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        dir_ = pattern;
    }
    ~PoolTest() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string Path() const { return (dir_ / "pool.db").string(); }

    std::filesystem::path dir_;
};

TEST_F(PoolTest, WaitsAtTheOpenLimitUntilAConnectionReturns) {
    PoolLimits limits;
    limits.maxOpen = 2;
    auto pool = Pool::Open(Path(), limits);
    ASSERT_TRUE(pool) << pool.error().text;

    // These two leases use up maxOpen, so the Acquire() in the thread has nothing left to take.
    auto a = (*pool)->Acquire();
    auto b = (*pool)->Acquire();
    ASSERT_TRUE(a && b);
    std::atomic<bool> got{false};
    std::thread third([&] {
        auto c = (*pool)->Acquire();
        EXPECT_TRUE(c);
        got = true;
    });
    // Gives the thread time to reach Acquire(); got still being false afterwards shows that it
    // waits there.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got.load());
    { auto release = std::move(*a); }
    third.join();
    EXPECT_TRUE(got.load());
}

// A connection given back inside an open transaction would hold the write
// lock for whoever gets it next; it is closed instead of reused.
TEST_F(PoolTest, ConnectionLeftInTransactionIsNotReused) {
    auto pool = Pool::Open(Path());
    ASSERT_TRUE(pool);
    {
        auto lease = (*pool)->Acquire();
        ASSERT_TRUE(lease);
        // Runs before BEGIN and so commits by itself; the table outlives the rollback and can be
        // queried below.
        ASSERT_TRUE((*lease)->Exec("CREATE TABLE t (x integer)"));
        ASSERT_TRUE((*lease)->Exec("BEGIN IMMEDIATE"));
        ASSERT_TRUE((*lease)->Exec("INSERT INTO t VALUES (1)"));
    }
    auto next = (*pool)->Acquire();
    ASSERT_TRUE(next);
    EXPECT_FALSE((*next)->InTransaction());
    ASSERT_TRUE((*next)->Exec("BEGIN IMMEDIATE"));  // the write lock is free
    auto q = (*next)->Prepare("SELECT count(*) FROM t");
    ASSERT_TRUE(q);
    ASSERT_TRUE(*q->Step());
    EXPECT_EQ(q->ColInt(0), 0);  // the abandoned insert was rolled back
}

TEST_F(PoolTest, OpenFailsForAnUnreachablePath) {
    // SQLite creates a missing file but not missing directories, so this path cannot be opened.
    auto pool = Pool::Open((dir_ / "missing/dir/x.db").string());
    ASSERT_FALSE(pool);
    EXPECT_FALSE(pool.error().text.empty());
}

}  // namespace
}  // namespace pellix::model::sql
