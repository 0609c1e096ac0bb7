#pragma once
// A thin RAII layer over the SQLite C API, private to model: a connection
// with its cache of prepared statements, a statement in use, and a pool of
// connections with idle, open and lifetime limits.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"
#include "util/time.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace pellix::model::sql {

// One prepared statement while it is used; resets it (and drops its
// bindings) when it goes out of scope so the cached statement can be reused.
class Query {
public:
    Query(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    Query(Query&& o) noexcept;
    Query& operator=(Query&&) = delete;
    ~Query();

    // Parameters are numbered from 1.
    Query& Int(int i, std::int64_t v);
    Query& Text(int i, std::string_view v);
    Query& Bool(int i, bool v) { return Int(i, v ? 1 : 0); }
    Query& Time(int i, const util::Time& v);
    Query& Null(int i);

    // Advances to the next row: true while a row is there, false at the end.
    Result<bool> Step();
    // Runs a statement that yields no rows.
    Result<void> Run();

    // Columns are numbered from 0; NULL reads as the zero value.
    std::int64_t ColInt(int c) const;
    std::string ColText(int c) const;
    bool ColBool(int c) const { return ColInt(c) != 0; }
    util::Time ColTime(int c) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_;
    int bindError_ = 0;
};

class Conn {
public:
    static Result<std::unique_ptr<Conn>> Open(const std::string& path);
    ~Conn();
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    // A statement from this connection's cache, prepared on first use.
    Result<Query> Prepare(std::string_view sql);
    // Runs SQL text without parameters (pragmas, schema changes).
    Result<void> Exec(const char* sql);
    std::int64_t LastInsertId() const;
    std::int64_t Changes() const;
    bool InTransaction() const;
    std::chrono::steady_clock::time_point Created() const { return created_; }

private:
    explicit Conn(sqlite3* db);
    sqlite3* db_;
    std::chrono::steady_clock::time_point created_;
    std::map<std::string, sqlite3_stmt*, std::less<>> stmts_;
};

struct PoolLimits {
    std::size_t maxIdle = 10;
    std::size_t maxOpen = 100;
    std::chrono::seconds maxLifetime{3600};
};

class Pool : public std::enable_shared_from_this<Pool> {
public:
    // Opens the first connection at once so a bad path fails here.
    static Result<std::shared_ptr<Pool>> Open(std::string path, PoolLimits limits = {});
    ~Pool();

    // A connection held for the duration of one operation.
    class Lease {
    public:
        Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Conn> conn)
            : pool_(std::move(pool)), conn_(std::move(conn)) {}
        Lease(Lease&&) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        Conn& operator*() const { return *conn_; }
        Conn* operator->() const { return conn_.get(); }

    private:
        std::shared_ptr<Pool> pool_;
        std::unique_ptr<Conn> conn_;
    };

    // Waits while the open limit is reached and every connection is busy.
    Result<Lease> Acquire();

private:
    Pool(std::string path, PoolLimits limits) : path_(std::move(path)), limits_(limits) {}
    void release(std::unique_ptr<Conn> conn);
    bool expired(const Conn& c) const;

    std::string path_;
    PoolLimits limits_;
    std::mutex mu_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Conn>> idle_;
    std::size_t open_ = 0;
};

}  // namespace pellix::model::sql
