#include "model/sqlite.hpp"

#include <sqlite3.h>

namespace pellix::model::sql {

namespace {

// How long a statement waits for another connection's write lock before it
// gives up with "database is locked". Writes are single short transactions,
// so even a long queue of writers drains well within this.
constexpr int kBusyTimeoutMs = 10000;

// With WAL, synchronous=NORMAL syncs the log only at checkpoints instead of
// on every commit. The database stays consistent on power loss or an OS
// crash (a process crash loses nothing); only the most recent commits can
// be lost then. FULL measured ~180 commits/s here, which would queue every
// sign-in and token refresh behind an fsync; NORMAL gives thousands.
constexpr const char* kConnectionSetup = "PRAGMA synchronous=NORMAL;";

}  // namespace

// ---- Query ----

Query::Query(Query&& o) noexcept : db_(o.db_), stmt_(o.stmt_), bindError_(o.bindError_) {
    o.stmt_ = nullptr;
}

Query::~Query() {
    if (stmt_ != nullptr) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

Query& Query::Int(int i, std::int64_t v) {
    if (int rc = sqlite3_bind_int64(stmt_, i, v); rc != SQLITE_OK && bindError_ == 0) bindError_ = rc;
    return *this;
}

Query& Query::Text(int i, std::string_view v) {
    // An empty view may have a null data pointer, which SQLite would bind
    // as NULL; "" keeps it an empty text.
    const char* data = v.empty() ? "" : v.data();
    int rc = sqlite3_bind_text64(stmt_, i, data, v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK && bindError_ == 0) bindError_ = rc;
    return *this;
}

Query& Query::Time(int i, const util::Time& v) { return Text(i, util::FormatDb(v)); }

Query& Query::Null(int i) {
    if (int rc = sqlite3_bind_null(stmt_, i); rc != SQLITE_OK && bindError_ == 0) bindError_ = rc;
    return *this;
}

Result<bool> Query::Step() {
    if (bindError_ != 0) return Fail(sqlite3_errstr(bindError_));
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return Fail(sqlite3_errmsg(db_));
}

Result<void> Query::Run() {
    for (;;) {
        auto row = Step();
        if (!row) return Fail(row.error());
        if (!*row) return {};
    }
}

std::int64_t Query::ColInt(int c) const { return sqlite3_column_int64(stmt_, c); }

std::string Query::ColText(int c) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
    if (p == nullptr) return {};
    return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c)));
}

// Times are stored as text; rows written by other tools may hold a Unix time
// as a number. Anything unreadable is the zero time rather than a failed
// lookup, so one odd row never hides the whole table.
util::Time Query::ColTime(int c) const {
    switch (sqlite3_column_type(stmt_, c)) {
        case SQLITE_INTEGER:
            return util::LocalTime(sqlite3_column_int64(stmt_, c));
        case SQLITE_TEXT:
            if (auto t = util::ParseDb(ColText(c))) return *t;
            return {};
        default:
            return {};
    }
}

// ---- Conn ----

Conn::Conn(sqlite3* db) : db_(db), created_(std::chrono::steady_clock::now()) {}

Conn::~Conn() {
    for (auto& [_, stmt] : stmts_) sqlite3_finalize(stmt);
    sqlite3_close_v2(db_);
}

Result<std::unique_ptr<Conn>> Conn::Open(const std::string& path) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        return Fail(std::move(text));
    }
    std::unique_ptr<Conn> conn(new Conn(db));
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    if (auto r = conn->Exec(kConnectionSetup); !r) return Fail(r.error());
    return conn;
}

Result<Query> Conn::Prepare(std::string_view sql) {
    auto it = stmts_.find(sql);
    if (it == stmts_.end()) {
        sqlite3_stmt* stmt = nullptr;
        const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return Fail(sqlite3_errmsg(db_));
        }
        it = stmts_.emplace(std::string(sql), stmt).first;
    }
    return Query(db_, it->second);
}

Result<void> Conn::Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string text = err != nullptr ? err : sqlite3_errmsg(db_);
        sqlite3_free(err);
        return Fail(std::move(text));
    }
    return {};
}

std::int64_t Conn::LastInsertId() const { return sqlite3_last_insert_rowid(db_); }
std::int64_t Conn::Changes() const { return sqlite3_changes64(db_); }
bool Conn::InTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

// ---- Pool ----

Result<std::shared_ptr<Pool>> Pool::Open(std::string path, PoolLimits limits) {
    auto first = Conn::Open(path);
    if (!first) return Fail(first.error());
    std::shared_ptr<Pool> pool(new Pool(std::move(path), limits));
    pool->open_ = 1;
    pool->idle_.push_back(std::move(*first));
    return pool;
}

Pool::~Pool() = default;

bool Pool::expired(const Conn& c) const {
    return std::chrono::steady_clock::now() - c.Created() >= limits_.maxLifetime;
}

Result<Pool::Lease> Pool::Acquire() {
    std::unique_lock lock(mu_);
    for (;;) {
        if (!idle_.empty()) {
            std::unique_ptr<Conn> conn = std::move(idle_.back());
            idle_.pop_back();
            if (expired(*conn)) {
                --open_;
                lock.unlock();
                conn.reset();
                lock.lock();
                continue;
            }
            return Lease(shared_from_this(), std::move(conn));
        }
        if (open_ < limits_.maxOpen) break;
        freed_.wait(lock);
    }
    ++open_;
    lock.unlock();
    auto conn = Conn::Open(path_);
    if (!conn) {
        lock.lock();
        --open_;
        freed_.notify_one();
        return Fail(conn.error());
    }
    return Lease(shared_from_this(), std::move(*conn));
}

void Pool::release(std::unique_ptr<Conn> conn) {
    // A connection left inside a transaction (an operation that failed to
    // end it) is not handed to anyone else.
    bool keep = !conn->InTransaction() && !expired(*conn);
    {
        std::lock_guard lock(mu_);
        if (keep && idle_.size() < limits_.maxIdle) {
            idle_.push_back(std::move(conn));
        } else {
            --open_;
        }
    }
    freed_.notify_one();
    conn.reset();
}

Pool::Lease::~Lease() {
    if (pool_ && conn_) pool_->release(std::move(conn_));
}

}  // namespace pellix::model::sql
