// LOCK, UNLOCK and the lock check of changing methods over the wire, against
// the real server; and cadaver, a real WebDAV client, locking a file.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "e2e/dav_e2e.hpp"
#include "support/temp_dir.hpp"

namespace pellix::e2e {
namespace {

// Drives WebDAV locking over HTTP and compares the statuses with what the mirror directory holds,
// which is read from disk and not through the server. A test takes a lock with lock(), keeps the
// Lock-Token header of the answer and hands that token back through dav() in an If or Lock-Token
// header. The server lives for the whole suite while only the files are cleared before each test,
// so a lock on a reused name such as doc.txt is released before its test ends. The last test
// leaves the requests on its own file to cadaver, run through a shell.
class DavLocks : public DavE2E {
protected:
    // Sends the exclusive write lock body. A LOCK without a body means a refresh instead, so tests
    // that refresh call dav() directly.
    static support::HttpResponse lock(const std::string& path, support::HeaderList headers = {},
                                      const std::string& user = "admin", const std::string& password = kAdminPassword) {
        return dav("LOCK", path, std::move(headers), kLockBody, user, password);
    }
    // Absolute form of a path, for If headers that tag a list with the resource it applies to;
    // host and port must be this server's for the tag to match.
    static std::string hostURL(const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(server_->Port()) + path;
    }
    // Drops the angle brackets of the header form, "<abc>" to "abc", since the XML body carries
    // the token without them. An empty token would make substr throw, so check for that first.
    static std::string bare(const std::string& lockToken) { return lockToken.substr(1, lockToken.size() - 2); }
};

TEST_F(DavLocks, ALockGuardsItsFileUntilUnlocked) {
    // The file does not exist yet, so the lock itself creates it, empty: hence 201 here and the
    // two file checks below.
    auto made = lock("/dav/doc.txt", {{"Timeout", "Second-600"}});
    ASSERT_EQ(made.status, 201) << made.body;
    EXPECT_EQ(made.Header("Content-Type"), "application/xml; charset=utf-8");
    const std::string token = made.Header("Lock-Token");
    ASSERT_FALSE(token.empty());
    EXPECT_NE(made.body.find("<D:locktoken><D:href>" + bare(token) + "</D:href></D:locktoken>"), std::string::npos);
    EXPECT_TRUE(exists("doc.txt"));
    EXPECT_EQ(readFile("doc.txt"), "");

    struct Step {
        const char* what;
        std::string method, path;
        support::HeaderList headers;
        long status;
    };
    // 423 means the lock's token was not submitted, 412 that the If condition is false, 400 that
    // it cannot be parsed: the last header lacks its closing parenthesis.
    const Step refused[] = {
        {"a second lock", "LOCK", "/dav/doc.txt", {}, 423},
        {"PUT without the token", "PUT", "/dav/doc.txt", {}, 423},
        {"DELETE without the token", "DELETE", "/dav/doc.txt", {}, 423},
        {"MOVE without the token", "MOVE", "/dav/doc.txt", {{"Destination", "/dav/moved.txt"}}, 423},
        {"PUT with an unknown token", "PUT", "/dav/doc.txt", {{"If", "(<1>)"}}, 412},
        {"PUT with a tag on another host", "PUT", "/dav/doc.txt", {{"If", "<http://elsewhere/dav/doc.txt> (" + token + ")"}}, 412},
        {"PUT with an unparsable If", "PUT", "/dav/doc.txt", {{"If", "(" + token}}, 400},
    };
    for (const auto& s : refused) {
        // LOCK has to go through lock() to carry a lock body; the other methods send "new", which
        // would show up in the file if a refused PUT were carried out.
        auto r = s.method == "LOCK" ? lock(s.path, s.headers) : dav(s.method, s.path, s.headers, "new");
        EXPECT_EQ(r.status, s.status) << s.what << ": " << r.body;
    }
    EXPECT_EQ(readFile("doc.txt"), "");

    auto put = dav("PUT", "/dav/doc.txt", {{"If", "<" + hostURL("/dav/doc.txt") + "> (" + token + ")"}}, "by owner");
    EXPECT_EQ(put.status, 204) << put.body;
    EXPECT_EQ(readFile("doc.txt"), "by owner");

    // No body and the token in If: this refreshes the existing lock, and the answer must show the
    // new 100 seconds in place of the first 600.
    auto refreshed = dav("LOCK", "/dav/doc.txt", {{"If", "(" + token + ")"}, {"Timeout", "Second-100"}});
    EXPECT_EQ(refreshed.status, 200);
    EXPECT_NE(refreshed.body.find("<D:timeout>Second-100</D:timeout>"), std::string::npos) << refreshed.body;

    EXPECT_EQ(dav("UNLOCK", "/dav/doc.txt", {{"Lock-Token", token}}).status, 204);
    // The first UNLOCK ended the lock, so the same token now matches nothing and the answer is
    // 409.
    EXPECT_EQ(dav("UNLOCK", "/dav/doc.txt", {{"Lock-Token", token}}).status, 409);
    EXPECT_EQ(dav("PUT", "/dav/doc.txt", {}, "anyone").status, 204);
}

// "If" as RFC 4918 10.4 evaluates it, the forms Windows, Finder, davfs2
// and litmus send: lists, entity tags, "Not" and the "<DAV:no-lock>" that no
// lock has; then every lock met must be submitted in a list that held. And
// If-Match and If-None-Match on PUT. "{tag}" stands for the file's entity
// tag at the time of the request, "{token}" for its lock's token.
TEST_F(DavLocks, ConditionsAreEvaluated) {
    writeFile("doc.txt", "old");
    writeFile("free.txt", "free");
    auto made = lock("/dav/doc.txt");
    ASSERT_EQ(made.status, 200);
    const std::string token = made.Header("Lock-Token");
    // Changes the last character inside the brackets, "<abc>" to "<abx>", which gives a
    // well-formed token that no longer names the lock.
    const std::string corrupt = token.substr(0, token.size() - 2) + "x>";
    struct Case {
        std::string path;
        support::HeaderList headers;
        long status;
    };
    // A row gets 412 when none of its lists holds, and 423 when one holds without naming the
    // lock's token. With the corrupt token the first list fails and "Not <DAV:no-lock>" holds, so
    // the result is 423. The rows run in order: new.txt must still be missing for If-Match, as the
    // last row creates it.
    const Case cases[] = {
        {"/dav/doc.txt", {{"If", "({token} [{tag}])"}}, 204},
        {"/dav/doc.txt", {{"If", "({token} [\"wrong-etag\"])"}}, 412},
        {"/dav/doc.txt", {{"If", "(<DAV:no-lock> [{tag}])"}}, 412},
        {"/dav/doc.txt", {{"If", "({token}) (Not <DAV:no-lock>)"}}, 204},
        {"/dav/doc.txt", {{"If", "(" + corrupt + ") (Not <DAV:no-lock>)"}}, 423},
        {"/dav/doc.txt", {{"If", "(Not <DAV:no-lock>)"}}, 423},
        {"/dav/doc.txt", {{"If", "<" + hostURL("/dav/doc.txt") + "> ([{tag}] {token})"}}, 204},
        {"/dav/doc.txt", {{"If", "(Not {token})"}}, 412},
        {"/dav/free.txt", {{"If", "(Not <DAV:no-lock>)"}}, 204},
        {"/dav/free.txt", {{"If", "([{tag}])"}}, 204},
        {"/dav/free.txt", {{"If", "([\"wrong-etag\"])"}}, 412},
        {"/dav/free.txt", {{"If", "(Not [\"wrong-etag\"])"}}, 204},
        {"/dav/free.txt", {{"If", "(<DAV:no-lock>) ([{tag}])"}}, 204},
        {"/dav/free.txt", {{"If-Match", "{tag}"}}, 204},
        {"/dav/free.txt", {{"If-Match", "\"wrong-etag\", {tag}"}}, 204},
        {"/dav/free.txt", {{"If-Match", "\"wrong-etag\""}}, 412},
        {"/dav/free.txt", {{"If-Match", "*"}}, 204},
        {"/dav/free.txt", {{"If-None-Match", "*"}}, 412},
        {"/dav/free.txt", {{"If-None-Match", "{tag}"}}, 412},
        {"/dav/free.txt", {{"If-None-Match", "\"wrong-etag\""}}, 204},
        {"/dav/new.txt", {{"If-Match", "*"}}, 412},
        {"/dav/new.txt", {{"If-None-Match", "*"}}, 201},
    };
    int written = 0;
    for (const Case& c : cases) {
        // Read anew for each case, because every PUT that succeeded before has changed the file's
        // tag.
        const std::string tag = dav("HEAD", c.path).Header("ETag");
        support::HeaderList headers;
        for (auto [name, value] : c.headers) {
            // The pair is a copy, so the table keeps its placeholders. The search restarts from
            // the front after each replacement and ends once the placeholder is gone.
            for (auto [from, to] : {std::pair<std::string, std::string>{"{tag}", tag}, {"{token}", token}}) {
                for (std::size_t at; (at = value.find(from)) != std::string::npos;) value.replace(at, from.size(), to);
            }
            headers.emplace_back(name, value);
        }
        // A different body per case, so that content left by an earlier write cannot pass for this
        // one.
        const std::string body = "write " + std::to_string(++written);
        // substr(5) cuts "/dav/", turning "/dav/doc.txt" into "doc.txt". A missing file reads as
        // empty, so a refused creation compares equal too.
        const std::string before = readFile(c.path.substr(5));
        auto r = dav("PUT", c.path, headers, body);
        EXPECT_EQ(r.status, c.status) << c.path << " " << c.headers[0].first << ": " << headers[0].second;
        EXPECT_EQ(readFile(c.path.substr(5)), r.status < 300 ? body : before) << c.path << " " << headers[0].second;
        // A new tag each time, even within one second of the last write.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(dav("UNLOCK", "/dav/doc.txt", {{"Lock-Token", token}}).status, 204);
}

TEST_F(DavLocks, AnInfiniteFolderLockCoversWhatIsBelow) {
    ASSERT_EQ(dav("MKCOL", "/dav/dir").status, 201);
    auto made = lock("/dav/dir", {{"Depth", "infinity"}});
    ASSERT_EQ(made.status, 200) << "the folder exists already";
    const std::string token = made.Header("Lock-Token");

    // The file does not exist yet; the folder's lock also stops new members from being made.
    EXPECT_EQ(dav("PUT", "/dav/dir/a.txt", {}, "x").status, 423);
    EXPECT_EQ(lock("/dav/dir/a.txt").status, 423);
    // The list is tagged with the locked folder, not with the file being written, and its token
    // still opens the way to a.txt.
    EXPECT_EQ(dav("PUT", "/dav/dir/a.txt", {{"If", "<" + hostURL("/dav/dir/") + "> (" + token + ")"}}, "x").status, 201);
    EXPECT_EQ(dav("UNLOCK", "/dav/dir", {{"Lock-Token", token}}).status, 204);
}

TEST_F(DavLocks, BadRequestsGetTheirStatus) {
    auto r = lock("/dav/x", {{"Timeout", "Second-soon"}});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "Bad Request");
    // The same request as kLockBody but with a shared scope, and with DAV: as default namespace in
    // place of a prefix.
    r = dav("LOCK", "/dav/x", {},
            R"(<lockinfo xmlns="DAV:"><lockscope><shared/></lockscope><locktype><write/></locktype></lockinfo>)");
    EXPECT_EQ(r.status, 501);
    EXPECT_EQ(r.body, "Not Implemented");
    // A token without angle brackets is malformed, which is 400 and not the 409 of a token that
    // matches no lock.
    EXPECT_EQ(dav("UNLOCK", "/dav/x", {{"Lock-Token", "123"}}).status, 400);
    EXPECT_EQ(lock("/dav/nofolder/x").status, 409);
    // LOCK creates missing files, so this shows that the refused ones stopped before doing so.
    EXPECT_FALSE(exists("x"));
}

// Creating a file by LOCK is creating: an account without that right may
// lock what exists, not make what does not.
TEST_F(DavLocks, LockingAnUnmappedPathNeedsTheCreateRight) {
    // The perm value is 1 << 5 | 1 << 1 = 34; with these two bits the account may lock there.txt
    // but gets 403 for new.txt.
    ok(post("/admin/user/add",
            {{"username", "deleter"}, {"password", "pw-deleter"}, {"enable", true}, {"perm", 1 << 5 | 1 << 1}},
            admin_));
    writeFile("there.txt", "x");
    auto refused = lock("/dav/new.txt", {}, "deleter", "pw-deleter");
    EXPECT_EQ(refused.status, 403);
    EXPECT_FALSE(exists("new.txt"));
    auto allowed = lock("/dav/there.txt", {}, "deleter", "pw-deleter");
    EXPECT_EQ(allowed.status, 200);
    EXPECT_EQ(dav("UNLOCK", "/dav/x", {{"Lock-Token", allowed.Header("Lock-Token")}}).status, 204);
}

// cadaver keeps the token of its own lock and sends it with its PUT; another
// client meanwhile gets 423, and once cadaver unlocks anyone may write.
TEST_F(DavLocks, CadaverLocksWritesAndUnlocks) {
    support::TempDir home("pellix-cadaver");
    // HOME points at this directory when cadaver runs, so it finds the login here and need not ask
    // for it.
    home.Write(".netrc", "machine 127.0.0.1 login admin password " + std::string(kAdminPassword) + "\n");
    ::chmod((home / ".netrc").c_str(), 0600);
    home.Write("local.txt", "from cadaver");
    writeFile("doc.txt", "old");
    // Taken with the same admin account that cadaver uses: what keeps cadaver out is the token it
    // does not have, not the user.
    auto foreign = lock("/dav/taken.txt");
    ASSERT_EQ(foreign.status, 201);

    home.Write("script", "lock doc.txt\nput local.txt doc.txt\nput local.txt taken.txt\nunlock doc.txt\nquit\n");
    // The script name is relative and works because shell() changes into this directory first.
    // Input from /dev/null gives any prompt an end of file instead of a wait.
    const std::string run = "HOME='" + home.Path().string() + "' cadaver -r script '" + server_->BaseUrl() +
                            "/dav/' </dev/null";
    ShellRun r = shell(home.Path().string(), run);
    EXPECT_EQ(readFile("doc.txt"), "from cadaver") << r.output;
    // The foreign lock created this file empty, so empty content proves that cadaver's second put
    // did not land.
    EXPECT_EQ(readFile("taken.txt"), "") << r.output;
    EXPECT_NE(r.output.find("failed:\n423 Locked"), std::string::npos) << r.output;
    EXPECT_EQ(dav("PUT", "/dav/doc.txt", {}, "after").status, 204) << "cadaver's unlock must free the file";
}

}  // namespace
}  // namespace pellix::e2e
