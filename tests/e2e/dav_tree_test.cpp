// What WebDAV clients are told of the virtual tree itself: the root with a
// storage mounted at "/" beside other mount points, and what OPTIONS and
// PROPFIND say of an entry wherever it lives.

#include <algorithm>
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

}  // namespace
}  // namespace pellix::e2e
