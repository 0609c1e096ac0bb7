/*
 * Supplies the per-record descriptions that the generic SQL templates in table.hpp are
 * instantiated with. The column lists produce the text of the SELECT, INSERT and UPDATE
 * statements, while Bind and Read move field values by position only. Names are never compared
 * between the two, so the order in Columns, Bind and Read must agree within each specialisation; a
 * mismatch still compiles and puts values into the wrong fields. The caller passes the starting
 * position, which lets one Bind serve both inserts and updates.
 */
#pragma once
// The four tables: column names and declared types in record order, and how
// each record's fields are bound and read. Private to model.

#include <array>

#include "model/records.hpp"
#include "model/table.hpp"

namespace pellix::model::detail {

template <>
struct Table<User> {
    static constexpr std::string_view kName = "users";
    static constexpr bool kHasId = true;
    static std::span<const Column> Columns() {
        // Static storage keeps the returned span valid after the call. The array size must follow
        // the list: a size larger than the list compiles and adds columns with empty names.
        static constexpr std::array<Column, 11> cols{{
            {"username", "text", "UNIQUE"},
            {"password", "text", ""},
            {"encrypt_pwd", "text", ""},
            {"pwd_stamp", "integer", ""},
            {"salt", "text", ""},
            {"role", "integer", ""},
            {"enable", "numeric", ""},
            {"perm", "integer", ""},
            {"login_ip", "text", ""},
            {"login_time", "datetime", ""},
            {"updated_at", "datetime", ""},
        }};
        return cols;
    }
    // Parameters count from 1. An insert passes i = 2 because the id takes the first place,
    // putting updated_at at 12; an update passes i = 1, putting updated_at at 11 and leaving 12
    // for the id in the WHERE clause.
    static void Bind(sql::Query& q, const User& u, int i) {
        q.Text(i, u.Username).Text(i + 1, u.Password).Text(i + 2, u.EncryptPwd).Int(i + 3, u.PwdStamp);
        q.Text(i + 4, u.Salt).Int(i + 5, u.Role).Bool(i + 6, u.Enable).Int(i + 7, u.Perm);
        q.Text(i + 8, u.LoginIp).Time(i + 9, u.LoginTime).Time(i + 10, u.UpdatedAt);
    }
    // Result columns count from 0 and the id is column 0, so readRow passes i = 1: username comes
    // from column 1 and updated_at from column 11.
    static void Read(const sql::Query& q, int i, User& u) {
        u.Username = q.ColText(i);
        u.Password = q.ColText(i + 1);
        u.EncryptPwd = q.ColText(i + 2);
        u.PwdStamp = q.ColInt(i + 3);
        u.Salt = q.ColText(i + 4);
        u.Role = q.ColInt(i + 5);
        u.Enable = q.ColBool(i + 6);
        u.Perm = q.ColInt(i + 7);
        u.LoginIp = q.ColText(i + 8);
        u.LoginTime = q.ColTime(i + 9);
        u.UpdatedAt = q.ColTime(i + 10);
    }
    // Run by the generic insert and save functions before they bind, so a value the caller set in
    // UpdatedAt is replaced.
    static void Stamp(User& u) { u.UpdatedAt = util::Now(); }
};

template <>
struct Table<Storage> {
    static constexpr std::string_view kName = "storages";
    static constexpr bool kHasId = true;
    static std::span<const Column> Columns() {
        static constexpr std::array<Column, 8> cols{{
            {"mount_path", "text", "UNIQUE"},
            {"engine", "text", ""},
            {"status", "text", ""},
            {"extra", "text", ""},
            {"disabled", "numeric", ""},
            {"remark", "text", ""},
            {"token", "text", ""},
            {"updated_at", "datetime", ""},
        }};
        return cols;
    }
    // Token is bound here although JSON decoding never fills it, so a full save writes whatever
    // the record holds; a record built from JSON alone would overwrite the stored token with an
    // empty one.
    static void Bind(sql::Query& q, const Storage& s, int i) {
        q.Text(i, s.MountPath).Text(i + 1, s.Engine).Text(i + 2, s.Status).Text(i + 3, s.Extra);
        q.Bool(i + 4, s.Disabled).Text(i + 5, s.Remark).Text(i + 6, s.Token).Time(i + 7, s.UpdatedAt);
    }
    static void Read(const sql::Query& q, int i, Storage& s) {
        s.MountPath = q.ColText(i);
        s.Engine = q.ColText(i + 1);
        s.Status = q.ColText(i + 2);
        s.Extra = q.ColText(i + 3);
        s.Disabled = q.ColBool(i + 4);
        s.Remark = q.ColText(i + 5);
        s.Token = q.ColText(i + 6);
        s.UpdatedAt = q.ColTime(i + 7);
    }
    static void Stamp(Storage& s) { s.UpdatedAt = util::Now(); }
};

template <>
struct Table<FolderSetting> {
    static constexpr std::string_view kName = "folder_settings";
    static constexpr bool kHasId = true;
    static std::span<const Column> Columns() {
        static constexpr std::array<Column, 5> cols{{
            {"folder", "text", "UNIQUE"},
            {"write", "numeric", ""},
            {"password", "text", ""},
            {"topmd", "text", ""},
            {"readme", "text", ""},
        }};
        return cols;
    }
    static void Bind(sql::Query& q, const FolderSetting& f, int i) {
        q.Text(i, f.Folder).Bool(i + 1, f.Write).Text(i + 2, f.Password).Text(i + 3, f.Topmd);
        q.Text(i + 4, f.Readme);
    }
    static void Read(const sql::Query& q, int i, FolderSetting& f) {
        f.Folder = q.ColText(i);
        f.Write = q.ColBool(i + 1);
        f.Password = q.ColText(i + 2);
        f.Topmd = q.ColText(i + 3);
        f.Readme = q.ColText(i + 4);
    }
    // Empty because the table has no updated_at column, but it must exist since the generic write
    // functions call Stamp for each record type.
    static void Stamp(FolderSetting&) {}
};

template <>
struct Table<Preference> {
    static constexpr std::string_view kName = "preferences";
    // With no id column, inserts bind from parameter 1 and rows are read from column 0, so term is
    // parameter 3 and column 2. The record has no ID member either, so saveOne and saveColumns
    // cannot be instantiated for it.
    static constexpr bool kHasId = false;
    static std::span<const Column> Columns() {
        static constexpr std::array<Column, 3> cols{{
            {"key", "text", "PRIMARY KEY"},
            {"value", "text", ""},
            {"term", "integer", ""},
        }};
        return cols;
    }
    static void Bind(sql::Query& q, const Preference& p, int i) {
        q.Text(i, p.Key).Text(i + 1, p.Value).Int(i + 2, p.Term);
    }
    static void Read(const sql::Query& q, int i, Preference& p) {
        p.Key = q.ColText(i);
        p.Value = q.ColText(i + 1);
        p.Term = q.ColInt(i + 2);
    }
    static void Stamp(Preference&) {}
};

// Creates the tables, or adds the columns missing from existing ones.
void Migrate(sql::Conn& c);

}  // namespace pellix::model::detail
