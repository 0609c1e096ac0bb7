// Real WebDAV clients against the real server: the litmus suites and
// rclone's webdav remote.

#include <sys/wait.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "e2e/dav_e2e.hpp"
#include "support/temp_dir.hpp"

namespace pellix::e2e {
namespace {

class DavClients : public DavE2E {
protected:
    std::string url() const { return server_->BaseUrl() + "/dav/"; }
};

struct SuiteResult {
    int run = 0, passed = 0;
    std::set<std::string> failed;  // test names that failed or warned
};

// litmus prints "<- summary for `basic': of 16 tests run: 16 passed, 0 failed."
// and one line per test ("12. propset.......... FAIL (...)").
std::map<std::string, SuiteResult> parseLitmus(const std::string& out) {
    std::map<std::string, SuiteResult> suites;
    std::string current;
    std::regex running("-> running `([a-z]+)'");
    std::regex test(R"(^\s*\d+\.\s+([A-Za-z0-9_]+)\.*.*\b(FAIL|WARNING|SKIPPED|pass)\b)");
    std::regex summary(R"(summary for `([a-z]+)': of (\d+) tests run: (\d+) passed)");
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // Progress is drawn with carriage returns; the last state counts.
        if (std::size_t cr = line.rfind('\r'); cr != std::string::npos) line.erase(0, cr + 1);
        std::smatch m;
        if (std::regex_search(line, m, running)) {
            current = m[1];
        } else if (std::regex_search(line, m, summary)) {
            suites[m[1]].run = std::stoi(m[2]);
            suites[m[1]].passed = std::stoi(m[3]);
        } else if (std::regex_search(line, m, test) && (m[2] == "FAIL" || m[2] == "WARNING") && !current.empty()) {
            suites[current].failed.insert(m[1]);
        }
    }
    return suites;
}

TEST_F(DavClients, LitmusSuitesPass) {
    // Each expected failure is a rule of the server:
    // - the mirror directory keeps no dead properties, so every PROPPATCH
    //   of litmus's own properties gets 403 (propset, propmanyns,
    //   owner_modify) and reading them back fails (propget);
    // - locks are exclusive write locks only (lock_shared: 501).
    const std::map<std::string, std::set<std::string>> expectedFailures = {
        {"basic", {}},
        {"copymove", {}},
        {"props", {"propset", "propmanyns", "propget"}},
        {"locks", {"owner_modify", "lock_shared"}},
        {"http", {}},
    };
    for (const auto& [name, expected] : expectedFailures) {
        // litmus stops at the first suite with a failure, so one run each.
        support::TempDir work;
        ShellRun r = shell(work.Path().string(),
                           "TESTS=" + name + " litmus '" + url() + "' admin '" + kAdminPassword + "'");
        auto suites = parseLitmus(r.output);
        ASSERT_TRUE(suites.contains(name)) << name << "\n" << r.output;
        const SuiteResult& s = suites[name];
        EXPECT_GT(s.run, 0) << name;
        EXPECT_EQ(s.failed, expected) << name << "\n" << r.output;
        std::cout << "litmus " << name << ": " << s.passed << " of " << s.run << " passed\n";
    }
}

TEST_F(DavClients, RcloneCopiesATreeUpAndBack) {
    support::TempDir work;
    const std::string dir = work.Path().string();
    fs::create_directories(dir + "/up/sub/deeper");
    std::ofstream(dir + "/up/a.txt") << "alpha";
    std::ofstream(dir + "/up/sub/ü b.txt") << std::string(300000, 'u');
    std::ofstream(dir + "/up/sub/deeper/c&d.bin") << "c and d";

    const std::string env = "RCLONE_CONFIG_DAV_TYPE=webdav RCLONE_CONFIG_DAV_URL='" + url() +
                            "' RCLONE_CONFIG_DAV_USER=admin RCLONE_CONFIG_DAV_PASS=$(rclone obscure '" +
                            std::string(kAdminPassword) + "') rclone --config /dev/null ";
    ShellRun up = shell(dir, env + "copy up dav:tree");
    ASSERT_EQ(up.status, 0) << up.output;
    EXPECT_EQ(readFile("tree/sub/ü b.txt").size(), 300000u);

    ShellRun list = shell(dir, env + "lsf -R dav:tree");
    ASSERT_EQ(list.status, 0) << list.output;
    std::set<std::string> listed;
    std::istringstream in(list.output);
    for (std::string line; std::getline(in, line);) listed.insert(line);
    EXPECT_EQ(listed, (std::set<std::string>{"a.txt", "sub/", "sub/deeper/", "sub/deeper/c&d.bin", "sub/ü b.txt"}));

    ShellRun back = shell(dir, env + "copy dav:tree back");
    ASSERT_EQ(back.status, 0) << back.output;
    ShellRun same = shell(dir, "diff -r up back");
    EXPECT_EQ(same.status, 0) << same.output;

    ShellRun purge = shell(dir, env + "purge dav:tree");
    ASSERT_EQ(purge.status, 0) << purge.output;
    EXPECT_FALSE(exists("tree"));
}

}  // namespace
}  // namespace pellix::e2e
