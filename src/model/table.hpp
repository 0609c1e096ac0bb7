#pragma once
// How each record maps onto its table, and the generic operations every
// table with an integer `id` key shares. Private to model.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/sqlite.hpp"
#include "util/result.hpp"

namespace pellix::model::detail {

struct Column {
    std::string_view name;
    std::string_view type;        // the declared type
    std::string_view constraint;  // "UNIQUE", "PRIMARY KEY" or empty
};

// Specialised per record with:
//   static constexpr std::string_view kName;          the table
//   static constexpr bool kHasId;                     an `id` key column first
//   static std::span<const Column> Columns();         every other column, in order
//   static void Bind(sql::Query&, const T&, int first);  those columns from `first`
//   static void Read(const sql::Query&, int first, T&);  those columns from `first`
//   static void Stamp(T&);                            sets UpdatedAt, where there is one
template <class T>
struct Table;

// The connection pool of the open database, or "database is not open".
Result<sql::Pool::Lease> Acquire();

// Moves FolderSettingsVersion on.
void FolderSettingsChanged();

// Runs body(conn) inside BEGIN IMMEDIATE ... COMMIT, rolling back when the
// body fails. Taking the write lock up front means a writer waits in the
// busy handler instead of failing when another writer holds the lock.
template <class F>
Result<void> WriteTx(F&& body) {
    auto lease = Acquire();
    if (!lease) return Fail(lease.error());
    sql::Conn& c = **lease;
    if (auto r = c.Exec("BEGIN IMMEDIATE"); !r) return r;
    Result<void> r = body(c);
    if (!r) {
        (void)c.Exec("ROLLBACK");
        return r;
    }
    if (auto cr = c.Exec("COMMIT"); !cr) {
        (void)c.Exec("ROLLBACK");
        return cr;
    }
    return {};
}

// SQLite keys are signed; an id above its range names no row.
inline bool idInRange(std::uint64_t id) {
    return id <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

inline std::string quoteIdent(std::string_view name) {
    std::string s;
    s.reserve(name.size() + 2);
    s += '"';
    s += name;
    s += '"';
    return s;
}

// "id","a","b" (or "a","b" without an id)
template <class T>
std::string columnList() {
    std::string s = Table<T>::kHasId ? "\"id\"" : "";
    for (const Column& c : Table<T>::Columns()) {
        if (!s.empty()) s += ',';
        s += quoteIdent(c.name);
    }
    return s;
}

template <class T>
const std::string& selectSql() {
    static const std::string sql = "SELECT " + columnList<T>() + " FROM " + quoteIdent(Table<T>::kName);
    return sql;
}

template <class T>
const std::string& insertSql() {
    static const std::string sql = [] {
        const std::size_t n = Table<T>::Columns().size() + (Table<T>::kHasId ? 1 : 0);
        std::string marks;
        for (std::size_t i = 0; i < n; ++i) marks += i == 0 ? "?" : ",?";
        return "INSERT INTO " + quoteIdent(Table<T>::kName) + " (" + columnList<T>() + ") VALUES (" + marks + ")";
    }();
    return sql;
}

template <class T>
const std::string& updateSql() {
    static const std::string sql = [] {
        std::string s = "UPDATE " + quoteIdent(Table<T>::kName) + " SET ";
        bool first = true;
        for (const Column& c : Table<T>::Columns()) {
            if (!first) s += ',';
            first = false;
            s += quoteIdent(c.name) + "=?";
        }
        return s + " WHERE \"id\"=?";
    }();
    return sql;
}

template <class T>
T readRow(const sql::Query& q) {
    T rec;
    if constexpr (Table<T>::kHasId) {
        rec.ID = static_cast<std::uint64_t>(q.ColInt(0));
        Table<T>::Read(q, 1, rec);
    } else {
        Table<T>::Read(q, 0, rec);
    }
    return rec;
}

// Rows of SELECT <all columns> FROM <table><tail>, with bind(query) binding
// the parameters of tail.
template <class T, class B>
Result<std::vector<T>> selectWhere(std::string_view tail, B&& bind) {
    auto lease = Acquire();
    if (!lease) return Fail(lease.error());
    auto q = (*lease)->Prepare(selectSql<T>() + std::string(tail));
    if (!q) return Fail(q.error());
    bind(*q);
    std::vector<T> rows;
    for (;;) {
        auto more = q->Step();
        if (!more) return Fail(more.error());
        if (!*more) break;
        rows.push_back(readRow<T>(*q));
    }
    return rows;
}

template <class T>
Result<std::vector<T>> selectAll() {
    return selectWhere<T>("", [](sql::Query&) {});
}

// The first row by key with this id, or "record not found".
template <class T>
Result<T> selectById(std::uint64_t id, std::string_view notFound) {
    if (!idInRange(id)) return Fail(std::string(notFound));
    auto rows = selectWhere<T>(" WHERE \"id\"=? ORDER BY \"id\" LIMIT 1",
                               [id](sql::Query& q) { q.Int(1, static_cast<std::int64_t>(id)); });
    if (!rows) return Fail(rows.error());
    if (rows->empty()) return Fail(std::string(notFound));
    return std::move(rows->front());
}

// The first row by key where <column> = value; an empty record (ID 0) when
// there is none.
template <class T>
Result<T> selectFirstBy(std::string_view column, std::string_view value) {
    const std::string tail = " WHERE " + quoteIdent(column) + "=? ORDER BY \"id\" LIMIT 1";
    auto rows = selectWhere<T>(tail, [value](sql::Query& q) { q.Text(1, value); });
    if (!rows) return Fail(rows.error());
    if (rows->empty()) return T{};
    return std::move(rows->front());
}

// Inserts rec on c; an ID of 0 takes the next id, which is written back.
template <class T>
Result<void> insertOn(sql::Conn& c, T& rec) {
    if constexpr (Table<T>::kHasId) {
        if (!idInRange(rec.ID)) return Fail("id out of range");
    }
    auto q = c.Prepare(insertSql<T>());
    if (!q) return Fail(q.error());
    int first = 1;
    if constexpr (Table<T>::kHasId) {
        if (rec.ID == 0) q->Null(1);
        else q->Int(1, static_cast<std::int64_t>(rec.ID));
        first = 2;
    }
    Table<T>::Bind(*q, rec, first);
    if (auto r = q->Run(); !r) return r;
    if constexpr (Table<T>::kHasId) {
        if (rec.ID == 0) rec.ID = static_cast<std::uint64_t>(c.LastInsertId());
    }
    return {};
}

template <class T>
Result<void> insertOne(T& rec) {
    Table<T>::Stamp(rec);
    T copy = rec;
    auto r = WriteTx([&](sql::Conn& c) { return insertOn(c, copy); });
    if (r) rec = std::move(copy);
    return r;
}

// The whole list in one transaction, in list order: all rows or none.
template <class T>
Result<void> insertMany(std::vector<T>& recs) {
    std::vector<T> copy = recs;
    for (T& rec : copy) Table<T>::Stamp(rec);
    auto r = WriteTx([&](sql::Conn& c) -> Result<void> {
        for (T& rec : copy) {
            if (auto one = insertOn(c, rec); !one) return one;
        }
        return {};
    });
    if (r) recs = std::move(copy);
    return r;
}

// Overwrites every column of the row with rec's id, or inserts rec when no
// row has it (or its id is 0).
template <class T>
Result<void> saveOne(T& rec) {
    Table<T>::Stamp(rec);
    if (rec.ID == 0) return insertOne(rec);
    if (!idInRange(rec.ID)) return Fail("id out of range");
    T copy = rec;
    auto r = WriteTx([&](sql::Conn& c) -> Result<void> {
        auto q = c.Prepare(updateSql<T>());
        if (!q) return Fail(q.error());
        Table<T>::Bind(*q, copy, 1);
        q->Int(static_cast<int>(Table<T>::Columns().size()) + 1, static_cast<std::int64_t>(copy.ID));
        if (auto run = q->Run(); !run) return run;
        if (c.Changes() > 0) return {};
        return insertOn(c, copy);
    });
    if (r) rec = std::move(copy);
    return r;
}

// Overwrites only the named columns of the row with rec's id, and its
// updated_at where the table has one, in one statement: whatever a concurrent
// write put into the other columns stays. No such row gives notFound.
template <class T>
Result<void> saveColumns(T& rec, const std::vector<std::string_view>& names, std::string_view notFound) {
    const std::span<const Column> cols = Table<T>::Columns();
    // Numbered parameters: Bind fills every column's number, the statement
    // uses the ones named.
    std::string sql = "UPDATE " + quoteIdent(Table<T>::kName) + " SET ";
    bool first = true;
    auto assign = [&](std::size_t index) {
        if (!first) sql += ',';
        first = false;
        sql += quoteIdent(cols[index].name) + "=?" + std::to_string(index + 1);
    };
    bool stamped = false;
    for (std::string_view name : names) {
        auto it = std::ranges::find(cols, name, &Column::name);
        if (it == cols.end()) return Fail("no column " + std::string(name));
        assign(static_cast<std::size_t>(it - cols.begin()));
        stamped = stamped || name == "updated_at";
    }
    if (first) return {};
    if (auto at = std::ranges::find(cols, std::string_view("updated_at"), &Column::name); at != cols.end() && !stamped) {
        assign(static_cast<std::size_t>(at - cols.begin()));
    }
    const int idParam = static_cast<int>(cols.size()) + 1;
    sql += " WHERE \"id\"=?" + std::to_string(idParam);

    if (!idInRange(rec.ID)) return Fail(std::string(notFound));
    T copy = rec;
    Table<T>::Stamp(copy);
    auto r = WriteTx([&](sql::Conn& c) -> Result<void> {
        auto q = c.Prepare(sql);
        if (!q) return Fail(q.error());
        Table<T>::Bind(*q, copy, 1);
        q->Int(idParam, static_cast<std::int64_t>(copy.ID));
        if (auto run = q->Run(); !run) return run;
        if (c.Changes() == 0) return Fail(std::string(notFound));
        return {};
    });
    if (r) rec = std::move(copy);
    return r;
}

template <class T>
Result<void> deleteById(std::uint64_t id) {
    if (!idInRange(id)) return {};
    return WriteTx([id](sql::Conn& c) -> Result<void> {
        static const std::string sql = "DELETE FROM " + quoteIdent(Table<T>::kName) + " WHERE \"id\"=?";
        auto q = c.Prepare(sql);
        if (!q) return Fail(q.error());
        q->Int(1, static_cast<std::int64_t>(id));
        return q->Run();
    });
}

}  // namespace pellix::model::detail
