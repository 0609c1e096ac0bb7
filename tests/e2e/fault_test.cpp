// Faults around a running server: its database's file system turning
// read-only or running full, the WebDAV mirror directory or a mounted
// directory vanishing, and peers that stop answering or answer garbage. Each
// must give the client a clear error, keep everything else serving, and lose
// nothing that was already stored.
//
// The file-system faults need mounts (root, as CI runs); without them those
// tests are skipped with the reason.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/dav_e2e.hpp"
#include "support/temp_dir.hpp"

namespace pellix::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A file system mounted for one test and unmounted on every path out
// (lazily, so a file still open cannot keep it).
class MountGuard {
public:
    // A tmpfs of the given size at dir; nullptr with the reason when the
    // system does not allow it.
    static std::unique_ptr<MountGuard> Tmpfs(const std::string& dir, const std::string& size, std::string& why) {
        fs::create_directories(dir);
        const std::string options = "size=" + size;
        if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            why = "cannot mount a tmpfs (" + std::string(std::strerror(errno)) + "); run as root";
            return nullptr;
        }
        return std::unique_ptr<MountGuard>(new MountGuard(dir));
    }

    // A fresh ext4 file system in an image file, over a loop device, that
    // turns itself read-only on its first error.
    static std::unique_ptr<MountGuard> Ext4(const std::string& image, const std::string& dir, std::string& why) {
        fs::create_directories(dir);
        ShellRun made = shell("/", "truncate -s 16M '" + image + "' && mkfs.ext4 -q -F '" + image + "'");
        if (made.status != 0) {
            why = "cannot make an ext4 image: " + made.output;
            return nullptr;
        }
        return MountImage(image, dir, why);
    }
    static std::unique_ptr<MountGuard> MountImage(const std::string& image, const std::string& dir, std::string& why) {
        ShellRun m = shell("/", "mount -o loop,errors=remount-ro '" + image + "' '" + dir + "'");
        if (m.status != 0) {
            why = "cannot loop-mount an ext4 image (" + m.output + "); run as root";
            return nullptr;
        }
        return std::unique_ptr<MountGuard>(new MountGuard(dir));
    }

    ~MountGuard() { ::umount2(dir_.c_str(), MNT_DETACH); }
    MountGuard(const MountGuard&) = delete;
    MountGuard& operator=(const MountGuard&) = delete;

    // Makes the kernel meet an error on the file system, which (with
    // errors=remount-ro) turns it read-only under every open file.
    bool TriggerError() const {
        ShellRun dev = shell("/", "basename \"$(findmnt -no SOURCE '" + dir_ + "')\"");
        std::string name = dev.output.substr(0, dev.output.find('\n'));
        std::ofstream trigger("/sys/fs/ext4/" + name + "/trigger_fs_error");
        trigger << "pellix fault test";
        trigger.close();
        return trigger.good();
    }

private:
    explicit MountGuard(std::string dir) : dir_(std::move(dir)) {}
    std::string dir_;
};

// Fills a file system to its last byte with one file; removing it gives the
// space back.
void fillUp(const std::string& file) {
    std::ofstream out(file, std::ios::binary);
    const std::string chunk(64 << 10, 'x');
    while (out.write(chunk.data(), chunk.size())) {
    }
    out.close();
    // The last chunk that did not fit whole: fill what is left byte by byte.
    std::ofstream tail(file, std::ios::binary | std::ios::app);
    for (int i = 0; i < (64 << 10) && tail.put('x').flush(); ++i) {
    }
}

std::set<std::string> entriesOf(const std::string& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

// A peer on a raw socket, for answers no HTTP library would send: each
// request's head goes to the handler, which gives the bytes to send (and
// close), or nothing to keep the connection open and silent until the peer
// goes away.
class RawPeer {
public:
    using Handler = std::function<std::optional<std::string>(const std::string& target)>;

    explicit RawPeer(Handler handler) : handler_(std::move(handler)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len);
        ::listen(fd_, 64);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~RawPeer() {
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        acceptor_.join();
        ::close(fd_);
        std::lock_guard lock(mu_);
        for (int c : silent_) ::close(c);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    void acceptLoop() {
        while (!stopping_) {
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            std::string head;
            char buf[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                head.append(buf, static_cast<std::size_t>(n));
            }
            // The body too: closing with unread bytes would reset the
            // connection before the client reads the answer.
            const auto headEnd = head.find("\r\n\r\n");
            std::size_t want = 0;
            if (auto at = head.find("Content-Length: "); at != std::string::npos && at < headEnd) {
                want = std::stoul(head.substr(at + 16));
            }
            while (headEnd != std::string::npos && head.size() < headEnd + 4 + want) {
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                head.append(buf, static_cast<std::size_t>(n));
            }
            const auto sp = head.find(' ');
            const std::string target = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
            std::optional<std::string> answer = handler_(target);
            if (!answer) {
                std::lock_guard lock(mu_);
                silent_.push_back(c);
                continue;
            }
            for (std::size_t sent = 0; sent < answer->size();) {
                ssize_t n = ::send(c, answer->data() + sent, answer->size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(c);
        }
    }

    Handler handler_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread acceptor_;
    std::atomic<bool> stopping_{false};
    std::mutex mu_;
    std::vector<int> silent_;
};

std::string httpAnswer(const std::string& body, const std::string& status = "200 OK") {
    return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

constexpr const char* kPeerLogin = R"({"code":0,"msg":"success","data":{"username":"u","token":"t"}})";

// Every test starts its own server, since most need a file system mounted
// where it keeps its data before it starts.
class FaultE2E : public DavE2E {
protected:
    static void SetUpTestSuite() {}
    void SetUp() override {}
    // The server stops before its file systems go, and they go before the
    // directories that hold them are removed.
    void TearDown() override {
        if (server_) server_->Stop();
        mounts_.clear();
        server_.reset();
        place_.reset();
    }

    void start(std::vector<support::ConfigKey> more = {}) {
        more.push_back({"secure", "admin_password", kAdminPassword});
        server_ = std::make_unique<support::Pellix>(support::PellixOptions{.set = std::move(more)});
        ASSERT_TRUE(server_->Ready()) << server_->Stderr();
        admin_ = signIn("admin", kAdminPassword);
        mnt_ = server_->Dir() + "/mnt";
        fs::create_directories(mnt_);
    }
    void restart() {
        server_->Restart();
        ASSERT_TRUE(server_->Ready()) << server_->Stderr();
        admin_ = signIn("admin", kAdminPassword);
    }
    // Keeps a mount until the test's server has stopped.
    bool keep(std::unique_ptr<MountGuard> m) {
        if (!m) return false;
        mounts_.push_back(std::move(m));
        return true;
    }

    static json list(const std::string& path) {
        return call("POST", "/file/list", admin_, json{{"rpath", path}, {"password", ""}}.dump());
    }
    static std::set<std::string> faultNames(const json& envelope) {
        std::set<std::string> out;
        if (envelope["data"].is_object() && envelope["data"]["list"].is_array()) {
            for (const json& e : envelope["data"]["list"]) out.insert(e["name"].get<std::string>());
        }
        return out;
    }
    static std::set<std::string> storages() {
        std::set<std::string> out;
        for (const json& s : ok(get("/admin/storage/list", admin_))) out.insert(s["mount_path"].get<std::string>());
        return out;
    }
    static json mountNative(const std::string& mountPath, const std::string& dir) {
        return post("/admin/storage/mount",
                    {{"mount_path", mountPath}, {"engine", "native"}, {"extra", json{{"root_path", dir}}.dump()}},
                    admin_);
    }
    static json mountPeer(const std::string& mountPath, const std::string& url) {
        return post("/admin/storage/mount",
                    {{"mount_path", mountPath},
                     {"engine", "pellix"},
                     {"extra", json{{"url", url}, {"root_path", "/"}, {"username", "u"}, {"password", "p"}}.dump()}},
                    admin_);
    }
    static json siteUpdate(const std::string& title) {
        return post("/admin/preference/site_update",
                    {{"title", title}, {"logo", ""}, {"favicon", ""}, {"domain", ""}, {"notice", ""},
                     {"global_sign", false}, {"sign_expiration", 0}},
                    admin_);
    }
    static std::string siteTitle() {
        return ok(call("GET", "/preference", "", "", ""))["site_title"].get<std::string>();
    }
    static std::string log() { return server_->ReadFile("runtime/logs/run.log"); }

    // A directory for the test's file systems and files, kept until they are unmounted.
    support::TempDir& place() {
        if (!place_) place_ = std::make_unique<support::TempDir>();
        return *place_;
    }

    std::unique_ptr<support::TempDir> place_;
    std::vector<std::unique_ptr<MountGuard>> mounts_;
};

// The database's file system turns read-only under the running server (as
// the kernel does after a disk error): every write answers the database's
// error, reads go on, and after the fault is gone and the server restarted
// everything stored before is there and nothing refused appears.
TEST_F(FaultE2E, ReadOnlyDatabaseRefusesWritesKeepsReadsAndLosesNothing) {
    support::TempDir& place = this->place();
    const std::string data = place / "data";
    std::string why;
    auto disk = MountGuard::Ext4(place / "disk.img", data, why);
    if (!disk) GTEST_SKIP() << why;
    MountGuard* diskRef = disk.get();
    keep(std::move(disk));
    place.Write("files/a.txt", "alpha");
    start({{"database", "dbname", data + "/veda.db"}});

    ok(mountNative("/docs", place / "files"));
    ok(post("/admin/user/add", {{"username", "keeper"}, {"password", "keeper-pw1"}, {"enable", true}}, admin_));
    ok(siteUpdate("Before"));
    ::sync();
    if (!diskRef->TriggerError()) GTEST_SKIP() << "this kernel cannot be made to fail an ext4 file system";
    ::chmod((data + "/veda.db").c_str(), 0444);  // root writes through this; the file system does not

    // Each write is refused with the database's own text, and logged.
    const json refusals[] = {
        mountNative("/new", place / "files"),
        siteUpdate("After"),
        post("/admin/user/add", {{"username", "late"}, {"password", "late-pw12"}, {"enable", true}}, admin_),
    };
    for (const json& r : refusals) {
        EXPECT_EQ(r["code"], 500) << r.dump();
        EXPECT_EQ(r["msg"], "disk I/O error") << r.dump();
    }
    EXPECT_NE(log().find("POST /admin/storage/mount: disk I/O error"), std::string::npos) << log();
    // Signing in is a read: it stands, and the address and time it could
    // not record are named in the log.
    EXPECT_FALSE(signIn("keeper", "keeper-pw1").empty());
    EXPECT_NE(log().find("sign-in of keeper: address and time not recorded: disk I/O error"), std::string::npos);

    EXPECT_EQ(faultNames(list("/docs")), std::set<std::string>{"a.txt"});
    EXPECT_EQ(storages(), (std::set<std::string>{"/docs"}));
    EXPECT_EQ(siteTitle(), "Before");
    EXPECT_TRUE(server_->Running());

    // Started again on the read-only database: it serves what is stored and
    // refuses writes the same way.
    restart();
    EXPECT_EQ(storages(), (std::set<std::string>{"/docs"}));
    EXPECT_EQ(faultNames(list("/docs")), std::set<std::string>{"a.txt"});
    EXPECT_EQ(siteTitle(), "Before");
    json late = siteUpdate("Late");
    EXPECT_EQ(late["code"], 500) << late.dump();
    EXPECT_FALSE(late["msg"].get<std::string>().empty());

    // The fault removed: the same file system mounted afresh.
    server_->Stop();
    mounts_.clear();
    ASSERT_TRUE(keep(MountGuard::MountImage(place / "disk.img", data, why))) << why;
    ::chmod((data + "/veda.db").c_str(), 0644);
    restart();
    EXPECT_EQ(storages(), (std::set<std::string>{"/docs"}));
    EXPECT_EQ(faultNames(list("/docs")), std::set<std::string>{"a.txt"});
    EXPECT_EQ(siteTitle(), "Before");
    EXPECT_FALSE(signIn("keeper", "keeper-pw1").empty());
    EXPECT_EQ(post("/admin/login", {{"username", "late"}, {"password", "late-pw12"}}, "")["code"], 400);
    ok(siteUpdate("Again"));
    EXPECT_EQ(siteTitle(), "Again");
}

// The database cannot grow: writes fail with the database's text, every
// write that answered success survives a restart, and writes work again
// once there is space.
TEST_F(FaultE2E, FullDiskRefusesDatabaseWritesUntilSpaceReturns) {
    support::TempDir& place = this->place();
    const std::string data = place / "data";
    std::string why;
    if (!keep(MountGuard::Tmpfs(data, "4m", why))) GTEST_SKIP() << why;
    start({{"database", "dbname", data + "/veda.db"}});
    fillUp(data + "/filler");

    std::vector<std::string> added;
    std::string refusal;
    const std::string remark(2000, 'r');
    for (int i = 0; i < 200 && refusal.empty(); ++i) {
        const std::string name = "/m" + std::to_string(i);
        json r = post("/admin/storage/mount",
                      {{"mount_path", name}, {"engine", "native"}, {"remark", remark},
                       {"extra", json{{"root_path", place.Path().string()}}.dump()}},
                      admin_);
        if (r["code"] == 0) {
            added.push_back(name);
        } else {
            refusal = r["msg"];
            EXPECT_EQ(r["code"], 500) << r.dump();
        }
    }
    EXPECT_EQ(refusal, "database or disk is full") << added.size() << " writes, none refused";
    json pref = siteUpdate("Full");
    EXPECT_EQ(pref["code"], 500) << pref.dump();
    EXPECT_EQ(siteTitle(), "Pellix");  // reads go on
    EXPECT_NE(log().find("POST /admin/storage/mount: database or disk is full"), std::string::npos) << log();

    fs::remove(data + "/filler");
    ok(mountNative("/after", place.Path().string()));
    ok(siteUpdate("Roomy"));
    restart();
    std::set<std::string> want(added.begin(), added.end());
    want.insert("/after");
    EXPECT_EQ(storages(), want);
    EXPECT_EQ(siteTitle(), "Roomy");
}

// WebDAV writes that do not fit: 507, every file that was there kept as it
// was, no leftover; with space back the same writes succeed.
TEST_F(FaultE2E, FullDiskWebdavWritesAnswer507AndKeepOldFiles) {
    start();
    std::string why;
    if (!keep(MountGuard::Tmpfs(mnt_, "1m", why))) GTEST_SKIP() << why;
    ok(mountNative("/", mnt_));
    const std::string half(600 << 10, 'h');
    writeFile("half.bin", half);
    writeFile("keep.txt", "old contents");
    const std::set<std::string> before{"half.bin", "keep.txt"};
    const std::string big(3 << 20, 'b');

    for (const char* target : {"keep.txt", "new.bin"}) {
        SCOPED_TRACE(target);
        support::HttpResponse put = dav("PUT", std::string("/dav/") + target, {}, big);
        EXPECT_EQ(put.status, 507) << put.error << put.body;
        EXPECT_TRUE(readFile("keep.txt") == "old contents") << readFile("keep.txt").size() << " bytes";
        EXPECT_EQ(entriesOf(mnt_), before);
    }
    EXPECT_NE(log().find("webdav: PUT /dav/new.bin: 507 write: No space left on device"), std::string::npos)
        << log();
    // A copy that does not fit replaces nothing: the destination stays.
    support::HttpResponse copy = dav("COPY", "/dav/half.bin", {{"Destination", "/dav/keep.txt"}});
    EXPECT_EQ(copy.status, 507) << copy.body;
    EXPECT_TRUE(readFile("keep.txt") == "old contents") << readFile("keep.txt").size() << " bytes";
    EXPECT_EQ(entriesOf(mnt_), before);

    fs::remove(fs::path(mnt_) / "half.bin");
    const std::string fits(512 << 10, 'f');
    EXPECT_EQ(dav("PUT", "/dav/keep.txt", {}, fits).status, 204);
    EXPECT_TRUE(readFile("keep.txt") == fits) << readFile("keep.txt").size() << " bytes";
}

// The mirror directory missing, at start or removed later: WebDAV writes
// answer a clear error, everything else goes on, and it comes back with the
// directory.
TEST_F(FaultE2E, MissingMirrorDirectoryFailsOnlyWebdavWrites) {
    start();
    support::TempDir files;
    files.Write("a.txt", "alpha");
    ok(mountNative("/", mnt_));
    ok(mountNative("/docs", files.Path().string()));
    fs::remove_all(mnt_);

    struct Case {
        const char* method;
        const char* path;
        support::HeaderList headers;
        int status;
    };
    const Case cases[] = {
        {"PUT", "/dav/x.txt", {}, 409},
        {"MKCOL", "/dav/folder", {}, 409},
        {"DELETE", "/dav/x.txt", {}, 404},
        {"MOVE", "/dav/x.txt", {{"Destination", "/dav/y.txt"}}, 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        support::HttpResponse r = dav(c.method, c.path, c.headers, c.method == std::string("PUT") ? "data" : "");
        EXPECT_EQ(r.status, c.status) << r.body;
    }
    EXPECT_FALSE(fs::exists(mnt_));
    // Reads go over the mounted storages, not the mirror directory.
    EXPECT_EQ(dav("GET", "/dav/docs/a.txt").body, "alpha");
    EXPECT_EQ(dav("PROPFIND", "/dav/docs", {{"Depth", "1"}}).status, 207);
    EXPECT_EQ(faultNames(list("/docs")), std::set<std::string>{"a.txt"});

    fs::create_directories(mnt_);
    EXPECT_EQ(dav("PUT", "/dav/x.txt", {}, "back").status, 201);
    EXPECT_EQ(readFile("x.txt"), "back");
}

// A mounted directory removed from under the server: its listing, entries
// and downloads fail with the storage's error, the other storage goes on,
// and making the directory again brings it back.
TEST_F(FaultE2E, RemovedStorageDirectoryFailsOnlyThatStorage) {
    start();
    support::TempDir files;
    files.Write("gone/sub/a.txt", "alpha");
    files.Write("stays/b.txt", "bee");
    ok(mountNative("/gone", files / "gone"));
    ok(mountNative("/stays", files / "stays"));
    ok(siteUpdate("Pellix"));  // download addresses without signatures
    EXPECT_EQ(faultNames(list("/gone")), std::set<std::string>{"sub"});
    fs::remove_all(files / "gone");

    for (const char* path : {"/gone", "/gone/sub"}) {
        SCOPED_TRACE(path);
        json r = list(path);
        EXPECT_EQ(r["code"], 500) << r.dump();
        const std::string msg = r["msg"];
        EXPECT_NE(msg.find("no such file or directory"), std::string::npos) << msg;
        EXPECT_EQ(msg.find(files.Path().string()), std::string::npos) << "the server's own path shows: " << msg;
    }
    // The error names what the client asked for; the log line cannot be split by it.
    EXPECT_EQ(list("/gone/x\nforged line")["code"], 500);
    EXPECT_EQ(log().find("\nforged line"), std::string::npos) << log();
    json got = post("/file/get", {{"rpath", "/gone/sub/a.txt"}, {"password", ""}}, admin_);
    EXPECT_NE(got["code"], 0) << got.dump();
    support::HttpResponse download = server_->Client().Get("/fd/gone/sub/a.txt");
    EXPECT_EQ(download.status, 500);
    EXPECT_EQ(download.body, "open file error:open /gone/sub/a.txt: no such file or directory");
    EXPECT_EQ(faultNames(list("/")), (std::set<std::string>{"gone", "stays"}));
    EXPECT_EQ(faultNames(list("/stays")), std::set<std::string>{"b.txt"});

    files.Write("gone/sub/a.txt", "alpha again");
    EXPECT_EQ(faultNames(list("/gone")), std::set<std::string>{"sub"});
    EXPECT_EQ(server_->Client().Get("/fd/gone/sub/a.txt").body, "alpha again");
}

// A peer that accepts and then never answers: the mount, and a listing of a
// peer that falls silent later, fail with the time-out's text once the
// configured time has passed, while every other storage answers at once.
TEST_F(FaultE2E, SilentPeerTimesOutWhileOthersKeepServing) {
    start({{"server", "remote_timeout", "2"}});
    support::TempDir files;
    files.Write("mine.txt", "mine");
    ok(mountNative("/local", files.Path().string()));
    std::atomic<bool> loginAnswers{false};
    RawPeer peer([&](const std::string& target) -> std::optional<std::string> {
        if (target == "/admin/login" && loginAnswers) return httpAnswer(kPeerLogin);
        return std::nullopt;
    });

    const auto began = Clock::now();
    auto mounting = std::async(std::launch::async, [&] { return mountPeer("/silent", peer.BaseUrl()); });
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(faultNames(list("/local")), std::set<std::string>{"mine.txt"});
    EXPECT_LT(Clock::now() - began, 1500ms) << "a local listing waited on the silent peer";
    json mounted = mounting.get();
    EXPECT_LT(Clock::now() - began, 8s);
    EXPECT_NE(mounted["code"], 0) << mounted.dump();
    EXPECT_NE(mounted["msg"].get<std::string>().find("timed out"), std::string::npos) << mounted.dump();

    loginAnswers = true;
    ok(mountPeer("/later", peer.BaseUrl()));
    const auto listed = Clock::now();
    json r = list("/later");
    EXPECT_LT(Clock::now() - listed, 8s);
    EXPECT_EQ(r["code"], 500) << r.dump();
    EXPECT_NE(r["msg"].get<std::string>().find("timed out"), std::string::npos) << r.dump();
    EXPECT_NE(log().find("pellix remote " + peer.BaseUrl() + "/file/list err:Operation timed out"), std::string::npos)
        << log();
    EXPECT_EQ(faultNames(list("/local")), std::set<std::string>{"mine.txt"});
    EXPECT_TRUE(server_->Running());
}

// Peers answering garbage of every kind: each listing fails with a clear
// error, the server stays up and the other storage keeps serving.
TEST_F(FaultE2E, GarbledPeerAnswersFailCleanly) {
    start({{"server", "remote_timeout", "5"}});
    support::TempDir files;
    files.Write("mine.txt", "mine");
    ok(mountNative("/local", files.Path().string()));

    struct Case {
        const char* name;
        std::string answer;  // the whole reply to a listing
        const char* msg;     // part of the text the client sees
    };
    const std::string listing = R"({"code":0,"msg":"success","data":{"list":[{"name":"a","size":1,"is_folder":false,"modified":"2024-01-01T00:00:00Z"}]}})";
    const Case cases[] = {
        {"not json", httpAnswer("<html>busy</html>"), "remote decode error"},
        {"truncated json", httpAnswer(listing.substr(0, listing.size() / 2)), "remote decode error"},
        {"body shorter than its length",
         "HTTP/1.1 200 OK\r\nContent-Length: 500\r\nConnection: close\r\n\r\n" + listing.substr(0, 40), ""},
        {"list of the wrong type", httpAnswer(R"({"code":0,"msg":"success","data":{"list":"a"}})"),
         "remote decode error"},
        {"entry fields of the wrong types",
         httpAnswer(R"({"code":0,"msg":"success","data":{"list":[{"name":7,"size":"big","is_folder":"no","modified":3}]}})"),
         "remote decode error"},
        {"code of the wrong type", httpAnswer(R"({"code":"zero","msg":5,"data":[]})"), "remote decode error"},
        {"entry that is no object", httpAnswer(R"({"code":0,"msg":"success","data":{"list":[1,null,"x"]}})"),
         "remote decode error"},
        {"data null", httpAnswer(R"({"code":0,"msg":"success","data":null})"), "remote decode error"},
        {"not http", "SSH-2.0-OpenSSH_9.2\r\n\x01\x02\x03 garbage", ""},
        {"empty reply", "", ""},
        {"bad status line", "HTTP/1.1 abc\r\n\r\n{}", ""},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        RawPeer peer([&](const std::string& target) -> std::optional<std::string> {
            return target == "/admin/login" ? httpAnswer(kPeerLogin) : c.answer;
        });
        const std::string at = "/peer" + std::to_string(i);
        ok(mountPeer(at, peer.BaseUrl()));
        json r = list(at);
        EXPECT_EQ(r["code"], 500) << r.dump();
        ASSERT_TRUE(r["msg"].is_string()) << r.dump();
        EXPECT_FALSE(r["msg"].get<std::string>().empty());
        EXPECT_NE(r["msg"].get<std::string>().find(c.msg), std::string::npos) << r.dump();
        ASSERT_TRUE(server_->Running());
        EXPECT_EQ(faultNames(list("/local")), std::set<std::string>{"mine.txt"});
    }
}

}  // namespace
}  // namespace pellix::e2e
