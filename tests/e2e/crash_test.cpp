// kill -9 while sign-ins, account and storage changes and uploads run: after
// every restart the database passes SQLite's integrity check, everything
// the server confirmed before it died is still there, and every uploaded
// file holds one whole version of what was sent, never a piece of one.

#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/dav_e2e.hpp"

namespace pellix::e2e {
namespace {

constexpr int kStorages = 3;
constexpr int kFiles = 2;

// Version n of an uploaded file: its number first, then bytes that depend
// on it, so a file can be checked against the version it claims to be.
std::string version(int file, int n) {
    char head[32];
    std::snprintf(head, sizeof head, "f%d v%06d\n", file, n);
    std::string s(head);
    const std::size_t size = 64 * 1024 + static_cast<std::size_t>(n % 7) * 50'000;
    std::minstd_rand gen(static_cast<std::uint32_t>(file * 100'003 + n + 1));
    while (s.size() < size) s += static_cast<char>('a' + gen() % 26);
    return s;
}

// The version a file holds when it holds one whole: -1 otherwise.
int wholeVersion(int file, const std::string& content) {
    int f = -1, n = -1;
    if (std::sscanf(content.c_str(), "f%d v%d\n", &f, &n) != 2 || f != file) return -1;
    return content == version(file, n) ? n : -1;
}

std::string integrityCheck(const std::string& dbPath) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::string err = sqlite3_errmsg(db);
        sqlite3_close(db);
        return "cannot open: " + err;
    }
    std::string result;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            if (!result.empty()) result += "\n";
            result += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        }
    } else {
        result = sqlite3_errmsg(db);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return result;
}

// What the server confirmed: the last of each kind of change it answered
// with success. Shared by the writer threads, guarded by its mutex.
struct Confirmed {
    std::mutex mu;
    std::vector<std::pair<std::string, std::string>> users;  // name, password
    std::map<int, int> remark;                                // storage index -> last step
    std::map<int, int> file;                                  // file index -> last version
};

class KillNine : public DavE2E {
protected:
    void SetUp() override {
        DavE2E::SetUp();
        for (int i = 0; i < kStorages; ++i) {
            const std::string dir = server_->Dir() + "/store" + std::to_string(i);
            fs::create_directories(dir);
            const std::uint64_t id = mountLocal("/s" + std::to_string(i), dir);
            json record = ok(post("/admin/storage/get", {{"id", id}}, admin_));
            record["remark"] = "step -1";
            ok(post("/admin/storage/update", record, admin_));
            storages_.push_back(record);
        }
        for (int f = 0; f < kFiles; ++f) {
            ASSERT_EQ(put(server_->Client(), f, 0), 201);
            confirmed_.file[f] = 0;
        }
    }

    // One call that may meet a dead server: the envelope, or code -1.
    static json send(support::HttpClient& client, const std::string& path, const json& body, const std::string& token) {
        support::HeaderList headers{{"Content-Type", "application/json"}};
        if (!token.empty()) headers.emplace_back("Authorization", token);
        auto r = client.Do({.method = "POST", .path = path, .headers = headers, .body = body.dump()});
        json j = json::parse(r.body, nullptr, false);
        return r.status == 200 && j.is_object() ? j : json{{"code", -1}};
    }
    static std::string tokenOf(const std::string& user, const std::string& password) {
        support::HttpClient client = server_->Client();
        json j = send(client, "/admin/login", {{"username", user}, {"password", password}}, "");
        return j["code"] == 0 ? j["data"].value("token", "") : "";
    }
    static long put(support::HttpClient client, int file, int n) {
        auto r = client.Do({.method = "PUT",
                            .path = "/dav/f" + std::to_string(file) + ".bin",
                            .headers = {{"Authorization", basic("admin", kAdminPassword)}},
                            .body = version(file, n)});
        return r.Ok() ? r.status : 0;
    }

    // Writers change everything at once until told to stop; each records
    // what the server confirmed.
    void runWriters(int round, std::atomic<bool>& stop, std::vector<std::thread>& threads) {
        const std::string token = admin_;
        // Sign-ins and new accounts.
        threads.emplace_back([this, round, token, &stop] {
            support::HttpClient client = server_->Client();
            for (int k = 0; !stop; ++k) {
                char name[32];
                std::snprintf(name, sizeof name, "r%du%d", round, k);
                const std::string password = std::string("pw-") += name;
                json added = send(client, "/admin/user/add",
                                  {{"username", name}, {"password", password}, {"enable", true}}, token);
                if (added["code"] == 0) {
                    std::lock_guard lock(confirmed_.mu);
                    confirmed_.users.emplace_back(name, password);
                }
                send(client, "/admin/login", {{"username", "admin"}, {"password", kAdminPassword}}, "");
            }
        });
        // Storage changes.
        threads.emplace_back([this, token, &stop] {
            support::HttpClient client = server_->Client();
            for (int k = 0; !stop; ++k) {
                const int i = k % kStorages;
                json record = storages_[static_cast<std::size_t>(i)];
                record["remark"] = "step " + std::to_string(k);
                if (send(client, "/admin/storage/update", record, token)["code"] == 0) {
                    std::lock_guard lock(confirmed_.mu);
                    confirmed_.remark[i] = k;
                }
            }
        });
        // Uploads replacing whole files.
        for (int f = 0; f < kFiles; ++f) {
            threads.emplace_back([this, f, &stop] {
                int n;
                {
                    std::lock_guard lock(confirmed_.mu);
                    n = confirmed_.file[f];
                }
                while (!stop) {
                    if (put(server_->Client(), f, ++n) == 201) {
                        std::lock_guard lock(confirmed_.mu);
                        confirmed_.file[f] = n;
                    }
                }
            });
        }
    }

    // Everything confirmed before the kill survived it whole.
    void expectIntact() {
        std::lock_guard lock(confirmed_.mu);
        ASSERT_FALSE(tokenOf("admin", kAdminPassword).empty()) << "admin cannot sign in";
        for (const auto& [name, password] : confirmed_.users) {
            EXPECT_FALSE(tokenOf(name, password).empty()) << "account " << name << " was lost";
        }
        std::map<std::uint64_t, json> listed;
        for (const json& s : ok(get("/admin/storage/list", admin_))) listed[s["id"].get<std::uint64_t>()] = s;
        EXPECT_EQ(listed.size(), static_cast<std::size_t>(kStorages) + 1);  // and the mirror at "/"
        for (int i = 0; i < kStorages; ++i) {
            const json& before = storages_[static_cast<std::size_t>(i)];
            ASSERT_TRUE(listed.contains(before["id"].get<std::uint64_t>())) << "storage " << i << " was lost";
            const json& now = listed[before["id"].get<std::uint64_t>()];
            EXPECT_EQ(now["mount_path"], before["mount_path"]);
            EXPECT_EQ(now["extra"], before["extra"]);
            EXPECT_EQ(now["engine"], "native");
            int step = -2;
            std::sscanf(now.value("remark", "").c_str(), "step %d", &step);
            const int last = confirmed_.remark.contains(i) ? confirmed_.remark[i] : -1;
            EXPECT_GE(step, last) << "storage " << i << " lost a confirmed change: " << now.dump();
            // And it still serves.
            ok(post("/file/list", {{"rpath", before["mount_path"]}, {"password", ""}}, admin_));
        }
        for (int f = 0; f < kFiles; ++f) {
            std::ifstream in(mnt_ + "/f" + std::to_string(f) + ".bin", std::ios::binary);
            const std::string content(std::istreambuf_iterator<char>(in), {});
            const int n = wholeVersion(f, content);
            EXPECT_GE(n, confirmed_.file[f]) << "file " << f << " holds " << content.size()
                                              << " bytes that are no whole version";
            // A version that arrived but was not yet confirmed counts from here.
            confirmed_.file[f] = std::max(n, confirmed_.file[f]);
        }
        // A kill in the instant between linking a finished upload under its
        // hidden staging name and renaming it over the target leaves that
        // name behind; the restarted server removes it in the background.
        auto entries = [this] {
            std::set<std::string> names;
            for (const auto& e : fs::directory_iterator(mnt_)) names.insert(e.path().filename().string());
            return names;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::set<std::string> names = entries();
        while (names != std::set<std::string>{"f0.bin", "f1.bin"} && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            names = entries();
        }
        for (const std::string& name : names) {
            EXPECT_TRUE(name == "f0.bin" || name == "f1.bin") << "left behind: " << name;
        }
    }

    std::vector<json> storages_;
    Confirmed confirmed_;
};

TEST_F(KillNine, ConfirmedWritesSurviveAndNothingIsHalfWritten) {
    std::minstd_rand rng(std::random_device{}());
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::atomic<bool> stop{false};
        std::vector<std::thread> writers;
        runWriters(round, stop, writers);
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + rng() % 1200));
        server_->Signal(SIGKILL);
        ASSERT_FALSE(server_->WaitExit(10000).has_value()) << "the server ended by itself";
        stop = true;
        for (auto& t : writers) t.join();

        EXPECT_EQ(integrityCheck(server_->Dir() + "/runtime/data/veda.db"), "ok");
        server_->Restart();
        ASSERT_TRUE(server_->Ready()) << server_->Stderr();
        expectIntact();
    }
    std::lock_guard lock(confirmed_.mu);
    // The kills came while every kind of write was running.
    EXPECT_FALSE(confirmed_.users.empty());
    EXPECT_FALSE(confirmed_.remark.empty());
    EXPECT_GT(confirmed_.file[0], 0);
    std::cout << confirmed_.users.size() << " accounts, " << confirmed_.file[0] + confirmed_.file[1]
              << " uploads confirmed over the kills" << std::endl;
}

}  // namespace
}  // namespace pellix::e2e
