// What WebDAV clients are told of the virtual tree itself: the root with a
// storage mounted at "/" beside other mount points, and what OPTIONS and
// PROPFIND say of an entry wherever it lives.

#include <sys/statvfs.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/dav_e2e.hpp"
#include "support/temp_dir.hpp"

namespace pellix::e2e {
namespace {

class DavTree : public DavE2E {
protected:
    // The hrefs of a multistatus answer.
    static std::set<std::string> hrefsOf(const std::string& body) {
        std::set<std::string> out;
        for (std::size_t pos = 0; (pos = body.find("<D:href>", pos)) != std::string::npos;) {
            const std::size_t end = body.find("</D:href>", pos);
            out.insert(body.substr(pos + 8, end - pos - 8));
            pos = end;
        }
        return out;
    }
    // rclone's lines for one command against the WebDAV endpoint.
    static ShellRun rclone(const std::string& dir, const std::string& command) {
        return shell(dir, "RCLONE_CONFIG_DAV_TYPE=webdav RCLONE_CONFIG_DAV_URL='" + server_->BaseUrl() +
                              "/dav/' RCLONE_CONFIG_DAV_USER=admin RCLONE_CONFIG_DAV_PASS=$(rclone obscure '" +
                              std::string(kAdminPassword) + "') rclone --config /dev/null " + command);
    }
    static std::set<std::string> linesOf(const std::string& text) {
        std::set<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.insert(line);
        return out;
    }
};

// The storage at "/" serves its entries at the root; clients that list the
// root (rclone, Finder, the web client) must see them there, beside the
// other mount points, and a mount point hides the entry of its name.
TEST_F(DavTree, RootListsTheRootStorageBesideMountPoints) {
    writeFile("docs/a.txt", "a");
    writeFile("top.txt", "t");
    writeFile("other/shadowed.txt", "behind the mount point at /other");
    support::TempDir other;
    other.Write("b.txt", "b");
    const std::uint64_t id = mountLocal("/other", other.Path().string());

    auto found = dav("PROPFIND", "/dav/", {{"Depth", "1"}});
    EXPECT_EQ(found.status, 207);
    EXPECT_EQ(hrefsOf(found.body),
              (std::set<std::string>{"/dav/", "/dav/docs/", "/dav/other/", "/dav/top.txt"}))
        << found.body;

    json listed = ok(post("/file/list", {{"rpath", "/"}, {"password", ""}}, admin_));
    std::vector<std::string> names;
    for (const json& e : listed["list"]) names.push_back(e["name"]);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"docs", "other", "top.txt"})) << listed.dump();

    support::TempDir work;
    ShellRun lsf = rclone(work.Path().string(), "lsf dav:");
    EXPECT_EQ(lsf.status, 0) << lsf.output;
    EXPECT_EQ(linesOf(lsf.output), (std::set<std::string>{"docs/", "other/", "top.txt"})) << lsf.output;

    ok(post("/admin/storage/delete", {{"id", id}}, admin_));
}

// Allow names what the entry there takes: a file of another storage can
// be read but not written, a missing path can be made only where writes
// show, and an account gets only the methods its rights allow.
TEST_F(DavTree, OptionsAnswersFromTheTree) {
    writeFile("docs/a.txt", "a");
    support::TempDir other;
    other.Write("b.txt", "b");
    other.Write("sub/c.txt", "c");
    const std::uint64_t id = mountLocal("/other", other.Path().string());
    ok(post("/admin/user/add", {{"username", "reader"}, {"password", "pw-r"}, {"enable", true}, {"perm", 32}},
            admin_));

    const std::string fileAll = "OPTIONS, LOCK, GET, HEAD, POST, DELETE, PROPPATCH, COPY, MOVE, UNLOCK, PROPFIND, PUT";
    const std::string readOnlyFile = "OPTIONS, GET, HEAD, POST, PROPFIND";
    struct Case {
        std::string path, user, allow;
    };
    const Case cases[] = {
        {"/dav/docs/a.txt", "admin", fileAll},
        {"/dav/docs", "admin", "OPTIONS, LOCK, DELETE, PROPPATCH, COPY, MOVE, UNLOCK, PROPFIND"},
        {"/dav/missing", "admin", "OPTIONS, LOCK, PUT, MKCOL"},
        // The root is a mount point: neither deleted, moved nor copied.
        {"/dav/", "admin", "OPTIONS, LOCK, PROPPATCH, UNLOCK, PROPFIND"},
        {"/dav", "admin", "OPTIONS, LOCK, PROPPATCH, UNLOCK, PROPFIND"},
        {"/dav/other/b.txt", "admin", readOnlyFile},
        {"/dav/other/sub", "admin", "OPTIONS, PROPFIND"},
        {"/dav/other", "admin", "OPTIONS, PROPFIND"},
        {"/dav/other/missing", "admin", "OPTIONS"},
        {"/dav/docs/a.txt", "reader", readOnlyFile},
        {"/dav/missing", "reader", "OPTIONS"},
    };
    for (const Case& c : cases) {
        auto r = dav("OPTIONS", c.path, {}, "", c.user, c.user == "admin" ? kAdminPassword : "pw-r");
        EXPECT_EQ(r.status, 200) << c.path << " as " << c.user;
        EXPECT_EQ(r.Header("Allow"), c.allow) << c.path << " as " << c.user;
        EXPECT_EQ(r.Header("DAV"), "1, 2");
    }
    ok(post("/admin/storage/delete", {{"id", id}}, admin_));
}

// "/dav" is the root, as "/dav/" is, for every method: a redirect would
// lose a PROPFIND with some clients.
TEST_F(DavTree, TheRootWithoutItsSlashIsTheRoot) {
    writeFile("a.txt", "a");
    struct Case {
        std::string method;
        support::HeaderList headers;
        long status;
    };
    const Case cases[] = {
        {"PROPFIND", {{"Depth", "1"}}, 207},
        {"PROPFIND", {{"Depth", "0"}}, 207},
        {"MKCOL", {}, 405},
        {"PROPPATCH", {}, 400},
    };
    for (const Case& c : cases) {
        auto bare = dav(c.method, "/dav", c.headers);
        auto slashed = dav(c.method, "/dav/", c.headers);
        EXPECT_EQ(bare.status, c.status) << c.method << ": " << bare.body;
        EXPECT_EQ(slashed.status, c.status) << c.method;
        EXPECT_EQ(bare.body, slashed.body) << c.method;
    }
}

// The values of one property in a multistatus answer, by href.
std::map<std::string, std::string> propertyByHref(const std::string& body, const std::string& name) {
    std::map<std::string, std::string> out;
    const std::string open = "<D:" + name + ">", close = "</D:" + name + ">";
    for (std::size_t pos = 0; (pos = body.find("<D:href>", pos)) != std::string::npos;) {
        const std::size_t hrefEnd = body.find("</D:href>", pos);
        const std::string href = body.substr(pos + 8, hrefEnd - pos - 8);
        const std::size_t responseEnd = body.find("</D:response>", hrefEnd);
        const std::size_t at = body.find(open, hrefEnd);
        if (at < responseEnd) out[href] = body.substr(at + open.size(), body.find(close, at) - at - open.size());
        pos = hrefEnd;
    }
    return out;
}

// The root and the mount points are folders of a real time, whether asked
// for themselves or listed (Finder shows year 1 as broken and compares the
// times to tell changed folders).
TEST_F(DavTree, RootAndMountPointsHaveRealTimes) {
    writeFile("a.txt", "a", kNewYear2024);
    support::TempDir other;
    other.Write("b.txt", "b");
    const std::uint64_t id = mountLocal("/other", other.Path().string());

    std::map<std::string, std::string> times;
    for (const char* path : {"/dav/", "/dav/other/"}) {
        auto self = dav("PROPFIND", path, {{"Depth", "0"}});
        EXPECT_EQ(self.status, 207) << path;
        for (const auto& [href, time] : propertyByHref(self.body, "getlastmodified")) times[href + " alone"] = time;
    }
    auto listed = dav("PROPFIND", "/dav/", {{"Depth", "1"}});
    for (const auto& [href, time] : propertyByHref(listed.body, "getlastmodified")) times[href + " listed"] = time;

    EXPECT_EQ(times.size(), 5u) << listed.body;
    EXPECT_EQ(times["/dav/a.txt listed"], "Mon, 01 Jan 2024 00:00:00 GMT");
    for (const auto& [what, time] : times) {
        EXPECT_TRUE(time.ends_with(" GMT")) << what << ": " << time;
        EXPECT_EQ(time.find(" 0001 "), std::string::npos) << what << ": " << time;
    }
    auto file = ok(post("/file/get", {{"rpath", "/other"}, {"password", ""}}, admin_));
    EXPECT_EQ(file["name"], "other") << file.dump();
    EXPECT_TRUE(file["is_folder"]) << file.dump();
    ok(post("/admin/storage/delete", {{"id", id}}, admin_));
}

// A client told one type by PROPFIND and sent another by GET (Finder,
// Explorer's previews) trusts neither; unknown extensions included.
TEST_F(DavTree, ContentTypeIsWhatGetSends) {
    for (const char* name : {"a.txt", "readme", "photo.JPG", "page.html", "pack.tar.gz", ".profile", "x.unknownext"}) {
        writeFile(name, "content");
        const std::string path = std::string("/dav/") + name;
        auto got = dav("GET", path);
        ASSERT_EQ(got.status, 200) << name;
        auto found = dav("PROPFIND", path, {{"Depth", "0"}},
                         "<?xml version=\"1.0\"?><D:propfind xmlns:D=\"DAV:\"><D:prop><D:getcontenttype/></D:prop>"
                         "</D:propfind>");
        EXPECT_EQ(propertyByHref(found.body, "getcontenttype")[path], got.Header("Content-Type")) << name << "\n"
                                                                                                  << found.body;
    }
}

// The quota properties give the figures of the file system under a local
// storage, asked for by name only (RFC 4331): Finder shows free space from
// them and "rclone about" reads them.
TEST_F(DavTree, QuotaOfLocalStorages) {
    writeFile("docs/a.txt", "a");
    struct statvfs disk {};
    ASSERT_EQ(::statvfs(mnt_.c_str(), &disk), 0);
    const double available = static_cast<double>(disk.f_bavail) * static_cast<double>(disk.f_frsize);
    const double used = static_cast<double>(disk.f_blocks - disk.f_bfree) * static_cast<double>(disk.f_frsize);
    const std::string ask =
        "<?xml version=\"1.0\"?><D:propfind xmlns:D=\"DAV:\"><D:prop><D:quota-available-bytes/>"
        "<D:quota-used-bytes/></D:prop></D:propfind>";
    for (const char* path : {"/dav/", "/dav/docs/", "/dav/docs/a.txt"}) {
        auto r = dav("PROPFIND", path, {{"Depth", "0"}}, ask);
        ASSERT_EQ(r.status, 207) << path;
        const std::string free = propertyByHref(r.body, "quota-available-bytes")[path];
        const std::string taken = propertyByHref(r.body, "quota-used-bytes")[path];
        ASSERT_FALSE(free.empty()) << path << "\n" << r.body;
        ASSERT_FALSE(taken.empty()) << path << "\n" << r.body;
        // The disk is shared with whatever else runs: the same within 1 GiB.
        EXPECT_NEAR(std::stod(free), available, 1 << 30) << path;
        EXPECT_NEAR(std::stod(taken), used, 1 << 30) << path;
        EXPECT_EQ(r.body.find("404 Not Found"), std::string::npos) << r.body;
    }
    auto all = dav("PROPFIND", "/dav/", {{"Depth", "0"}});
    EXPECT_EQ(all.body.find("quota"), std::string::npos) << "not part of allprop";

    support::TempDir work;
    ShellRun about = rclone(work.Path().string(), "about dav:");
    EXPECT_EQ(about.status, 0) << about.output;
    EXPECT_NE(about.output.find("Used:"), std::string::npos) << about.output;
    EXPECT_NE(about.output.find("Free:"), std::string::npos) << about.output;
}

}  // namespace
}  // namespace pellix::e2e
