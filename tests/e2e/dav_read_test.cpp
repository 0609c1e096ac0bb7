// Sign-in, dispatch, OPTIONS, GET and PROPFIND of the WebDAV endpoint.

#include <chrono>
#include <functional>
#include <set>
#include <thread>
#include <utility>

#include "e2e/dav_e2e.hpp"

namespace pellix::e2e {
namespace {

// Sends requests to a running server through dav() and compares status, headers and body with
// literal strings, often byte for byte. Set-up goes two other ways: accounts are added and changed
// over the JSON admin endpoints with the admin_ token, and files are put on disk with writeFile(),
// to be seen again under /dav/. Long PROPFIND answers are cut up by responsesOf() and
// hrefsAndNames(), which search for tags as text instead of parsing XML, so they depend on the
// exact "D:" spelling the server writes. Several tests walk a table whose later rows rely on what
// earlier ones did, so the row order matters there.
constexpr const char* kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><D:multistatus xmlns:D=\"DAV:\">";
// Leaves the propfind element open: each body built on it adds its own content and the closing
// tag, and one refused body leaves that tag out on purpose.
constexpr const char* kPropfindHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:propfind xmlns:D=\"DAV:\">";

// Adds nothing to DavE2E; the name of its own makes these tests one suite, for which suite-wide
// set-up runs once.
class DavRead : public DavE2E {};

// Missing and wrong credentials get the same status and the same challenge, so only the body tells
// them apart: empty when nothing was sent, a line of text when what was sent did not sign in.
TEST_F(DavRead, SignInTellsMissingFromWrongCredentials) {
    auto none = dav("PROPFIND", "/dav/", {}, "", "");
    EXPECT_EQ(none.status, 401);
    EXPECT_EQ(none.Header("WWW-Authenticate"), "Basic realm=\"Restricted\"");
    EXPECT_EQ(none.body, "");

    // Browsers send OPTIONS without credentials; from the same origin it is
    // an ordinary request that must sign in.
    auto options = dav("OPTIONS", "/dav/", {{"Origin", server_->BaseUrl()}}, "", "");
    EXPECT_EQ(options.status, 401);

    auto wrong = dav("GET", "/dav/", {}, "", "admin", "not-the-password");
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(wrong.Header("WWW-Authenticate"), "Basic realm=\"Restricted\"") << "so that the client may ask again";
    EXPECT_EQ(wrong.body, "WebDAV: need authorized!\n");
    EXPECT_EQ(wrong.Header("Content-Type"), "text/plain; charset=utf-8");

    // The account is first shown to work and only then disabled, so that the 401 below can come
    // from nothing but the disabling.
    ok(post("/admin/user/add", {{"username", "dav-off"}, {"password", "pw-off"}, {"enable", true}, {"perm", 32}},
            admin_));
    // A GET of a folder is refused with 405 once the sign-in has passed, so here and in the next
    // tests 405 is the sign that the credentials were accepted.
    EXPECT_EQ(dav("GET", "/dav/", {}, "", "dav-off", "pw-off").status, 405);
    ok(post("/admin/user/enable", {{"id", userId("dav-off")}, {"username", "dav-off"}, {"enable", false}}, admin_));
    auto disabled = dav("GET", "/dav/", {}, "", "dav-off", "pw-off");
    EXPECT_EQ(disabled.status, 401);
    EXPECT_EQ(disabled.body, "WebDAV: need authorized!\n");

    // A header that cannot be decoded into a name and password is answered like a failed sign-in,
    // with a challenge, and not as a bad request.
    auto garbled = dav("GET", "/dav/", {{"Authorization", "Basic !!!"}}, "", "");
    EXPECT_EQ(garbled.status, 401);
    EXPECT_TRUE(garbled.HasHeader("WWW-Authenticate"));
}

// Sign-ins are remembered for a moment; whatever changes an account ends
// that on its very next request.
TEST_F(DavRead, AccountChangesTakeEffectOnTheNextRequest) {
    ok(post("/admin/user/add", {{"username", "kim"}, {"password", "k1m"}, {"enable", true}, {"perm", 32}}, admin_));
    const std::uint64_t kim = userId("kim");
    // Fills in the fields that stay the same, so a step names only what it changes. It takes the
    // object by value because it adds to it. An update without a password keeps the old one: after
    // the steps that send only perm, "k2m" still signs in.
    auto update = [&](json fields) {
        fields["id"] = kim;
        fields["username"] = "kim";
        fields["enable"] = true;
        ok(post("/admin/user/update", fields, admin_));
    };
    auto enable = [&](bool on) { ok(post("/admin/user/enable", {{"id", kim}, {"username", "kim"}, {"enable", on}}, admin_)); };
    // What signs in before each change, and what that gives.
    std::string good = "k1m";
    // The password and status that hold before the next change. The steps' lambdas capture both by
    // reference and set them along with the account, so each step starts from where the one before
    // it left off.
    long goodStatus = 405;
    struct Step {
        const char* what;
        std::function<void()> change;
        std::string password;
        long status;
    };
    // The rows form one story and cannot be reordered. For example, "disabled" sets goodStatus to
    // 401, so "enabled again" first expects 401 twice, then enables the account and expects 405.
    // With perm 0 the answer is 403 and not 401, since the credentials are still right and only
    // the access is gone. The password reset signs in as the account itself with "k2m", which
    // therefore must still be valid when that lambda runs.
    const Step steps[] = {
        {"a wrong password", [] {}, "k1m-not", 401},
        {"the old password after a change", [&] { update({{"password", "k2m"}, {"perm", 32}}); good = "k2m"; }, "k1m", 401},
        {"the new password", [] {}, "k2m", 405},
        {"WebDAV access taken away", [&] { update({{"perm", 0}}); goodStatus = 403; }, "k2m", 403},
        {"WebDAV access given back", [&] { update({{"perm", 32}}); goodStatus = 405; }, "k2m", 405},
        {"disabled", [&] { enable(false); goodStatus = 401; }, "k2m", 401},
        {"enabled again", [&] { enable(true); goodStatus = 405; }, "k2m", 405},
        {"the password before its owner reset it",
         [&] { ok(post("/admin/user/reset_pwd", {{"password", "k3m"}}, signIn("kim", "k2m"))); good = "k3m"; }, "k2m", 401},
        {"deleted", [&] { ok(post("/admin/user/delete", {{"id", kim}, {"username", "kim"}}, admin_)); }, "k3m", 401},
    };
    for (const Step& s : steps) {
        // Twice with what signs in now, so that the sign-in is remembered.
        for (int i = 0; i < 2; ++i) ASSERT_EQ(dav("GET", "/dav/", {}, "", "kim", good).status, goodStatus) << s.what;
        // Nothing waits between the two sign-ins above, the change and the request below, so a
        // remembered sign-in that outlived the change would show up as the old status.
        s.change();
        auto r = dav("GET", "/dav/", {}, "", "kim", s.password);
        EXPECT_EQ(r.status, s.status) << s.what;
        // The 403 and 405 steps are left out here, since this text belongs to a refused sign-in.
        if (r.status == 401) {
            EXPECT_EQ(r.body, "WebDAV: need authorized!\n") << s.what;
        }
    }
}

// The account's record names the address and second of its last sign-in,
// whether that sign-in was remembered or not.
TEST_F(DavRead, SignInRecordFollowsAddressAndSecond) {
    ok(post("/admin/user/add", {{"username", "lee"}, {"password", "l33"}, {"enable", true}, {"perm", 32}}, admin_));
    // Reads the record through the admin list, taking the first hit for "lee"; an account added
    // here that the same query finds could take its place.
    auto record = [&] {
        json page = ok(post("/admin/user/list", {{"query", "lee"}, {"pagenum", 1}, {"pagesize", 10}}, admin_));
        return std::pair<std::string, std::string>(page["users"][0]["login_ip"], page["users"][0]["login_time"]);
    };
    // The server takes the client's address from X-Real-IP, which lets one test machine sign in
    // from several addresses. The 405 shows that the sign-in itself passed.
    auto davFrom = [&](const char* ip) {
        EXPECT_EQ(dav("GET", "/dav/", {{"X-Real-IP", ip}}, "", "lee", "l33").status, 405) << ip;
    };
    auto loginFrom = [&](const char* ip) {
        auto r = server_->Client().Do({.method = "POST",
                                       .path = "/admin/login",
                                       .headers = {{"X-Real-IP", ip}, {"Content-Type", "application/json"}},
                                       .body = R"({"username":"lee","password":"l33"})"});
        // The outcome of the JSON login is read from the code field of the body, where 0 means
        // success.
        EXPECT_EQ(json::parse(r.body)["code"], 0) << r.body;
    };
    struct Step {
        const char* what;
        std::function<void()> signIns;
        std::string ip;
    };
    const Step steps[] = {
        {"first", [&] { davFrom("198.51.100.1"); davFrom("198.51.100.1"); }, "198.51.100.1"},
        {"another address", [&] { davFrom("198.51.100.2"); }, "198.51.100.2"},
        {"the JSON login between", [&] { loginFrom("198.51.100.3"); }, "198.51.100.3"},
        {"back after the JSON login", [&] { davFrom("198.51.100.2"); }, "198.51.100.2"},
    };
    for (const Step& s : steps) {
        s.signIns();
        EXPECT_EQ(record().first, s.ip) << s.what;
    }
    const std::string before = record().second;
    // More than a full second, so the clock shows a later second whatever fraction of the current
    // one has passed. The address stays the same, which leaves the time as the only reason to
    // write the record again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    davFrom("198.51.100.2");
    EXPECT_NE(record().second, before) << "a later second from the same address";
}

// The root is reached with and without its final slash. A known method that does not fit a folder
// gives 405, a missing path 404, and a method the endpoint does not handle 400, whether or not the
// path exists.
TEST_F(DavRead, DispatchAnswersWithStatusTexts) {
    struct Case {
        std::string method, path;
        long status;
        std::string body;
    };
    const Case cases[] = {
        {"GET", "/dav", 405, "Method Not Allowed"},
        {"GET", "/dav/", 405, "Method Not Allowed"},
        {"GET", "/dav/nowhere.txt", 404, "Not Found"},
        {"PATCH", "/dav/x", 400, "Bad Request"},
        {"TRACE", "/dav/", 400, "Bad Request"},
    };
    for (const Case& c : cases) {
        auto r = dav(c.method, c.path);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
        EXPECT_EQ(r.body, c.body) << c.method << " " << c.path;
    }
}

TEST_F(DavRead, OptionsDescribesTheMirrorDirectory) {
    writeFile("docs/a.txt", "x");
    struct Case {
        std::string path, allow;
    };
    // The Allow list depends on what is at the path: a file, a folder, the root or nothing. A
    // folder has no GET or PUT; the root further lacks DELETE, COPY and MOVE; a missing path
    // offers only what can create something there, plus LOCK and OPTIONS. The strings are compared
    // whole, so the order of the methods counts too.
    const Case cases[] = {
        {"/dav/docs/a.txt", "OPTIONS, LOCK, GET, HEAD, POST, DELETE, PROPPATCH, COPY, MOVE, UNLOCK, PROPFIND, PUT"},
        {"/dav/docs", "OPTIONS, LOCK, DELETE, PROPPATCH, COPY, MOVE, UNLOCK, PROPFIND"},
        {"/dav/", "OPTIONS, LOCK, PROPPATCH, UNLOCK, PROPFIND"},
        {"/dav/missing", "OPTIONS, LOCK, PUT, MKCOL"},
    };
    for (const Case& c : cases) {
        auto r = dav("OPTIONS", c.path);
        EXPECT_EQ(r.status, 200) << c.path;
        EXPECT_EQ(r.Header("Allow"), c.allow) << c.path;
        EXPECT_EQ(r.Header("DAV"), "1, 2");
        EXPECT_EQ(r.Header("MS-Author-Via"), "DAV");
        EXPECT_EQ(r.body, "");
    }
}

TEST_F(DavRead, GetServesFilesWithTheirEntityTag) {
    // The fixed modification time is what makes the entity tag predictable; with the time of
    // writing it would differ on every run.
    writeFile("docs/a.txt", "0123456789", kNewYear2024);
    auto r = dav("GET", "/dav/docs/a.txt");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "0123456789");
    // The tag ends in the file's size in hexadecimal: "a" for these 10 bytes, and "0" for the
    // empty file below, which has the same time and so the same digits before it.
    EXPECT_EQ(r.Header("ETag"), "\"17a6101701650000a\"");

    auto head = dav("HEAD", "/dav/docs/a.txt");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("ETag"), "\"17a6101701650000a\"");

    auto notModified = dav("GET", "/dav/docs/a.txt", {{"If-None-Match", "\"17a6101701650000a\""}});
    EXPECT_EQ(notModified.status, 304);
    // Both ends of a range are included, so 2-4 of "0123456789" is the three bytes "234".
    auto range = dav("GET", "/dav/docs/a.txt", {{"Range", "bytes=2-4"}});
    EXPECT_EQ(range.status, 206);
    EXPECT_EQ(range.body, "234");

    // An empty file still gets a full tag, with its size written as 0 and not left out.
    writeFile("empty", "", kNewYear2024);
    EXPECT_EQ(dav("GET", "/dav/empty").Header("ETag"), "\"17a61017016500000\"");
}

TEST_F(DavRead, PropfindOutputIsExact) {
    writeFile("docs/a.txt", "0123456789", kNewYear2024);
    // Properties are grouped by outcome: the known one comes with its value under 200, the unknown
    // one as an empty element in a second propstat under 404, while the answer as a whole stays
    // 207.
    auto one = dav("PROPFIND", "/dav/docs/a.txt", {{"Depth", "0"}},
                   std::string(kPropfindHead) + "<D:prop><D:getcontentlength/><D:foo/></D:prop></D:propfind>");
    EXPECT_EQ(one.status, 207);
    EXPECT_EQ(one.Header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(one.body, std::string(kXmlHead) +
                            "<D:response><D:href>/dav/docs/a.txt</D:href><D:propstat><D:prop><D:getcontentlength>10"
                            "</D:getcontentlength></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>"
                            "<D:propstat><D:prop><D:foo></D:foo></D:prop><D:status>HTTP/1.1 404 Not Found</D:status>"
                            "</D:propstat></D:response></D:multistatus>");

    // Shared by the root and the file, which both report the same single kind of lock, exclusive
    // write.
    const std::string lockEntry =
        "<D:supportedlock><D:lockentry xmlns:D=\"DAV:\"><D:lockscope><D:exclusive/></D:lockscope><D:locktype>"
        "<D:write/></D:locktype></D:lockentry></D:supportedlock>";
    auto root = dav("PROPFIND", "/dav/", {{"Depth", "0"}});
    EXPECT_EQ(root.status, 207);
    // The root's time is not set by the test, so it is cut out of the answer and put back into the
    // expected text. The 19 is the length of "<D:getlastmodified>". Since the comparison then
    // accepts whatever stood there, the check for " GMT" is the only one made on the time itself.
    const std::size_t timeAt = root.body.find("<D:getlastmodified>") + 19;
    const std::string rootTime = root.body.substr(timeAt, root.body.find("</D:getlastmodified>") - timeAt);
    EXPECT_NE(rootTime.find(" GMT"), std::string::npos) << root.body;
    EXPECT_EQ(root.body, std::string(kXmlHead) +
                             "<D:response><D:href>/dav/</D:href><D:propstat><D:prop><D:resourcetype><D:collection "
                             "xmlns:D=\"DAV:\"/></D:resourcetype><D:displayname></D:displayname><D:getlastmodified>" +
                             rootTime + "</D:getlastmodified>" + lockEntry +
                             "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
                             "</D:multistatus>");

    // A request without a body gets the full set of properties. Compared with the root, a file
    // adds its length, content type and entity tag, and its resourcetype is empty because it is no
    // collection.
    auto file = dav("PROPFIND", "/dav/docs/a.txt", {{"Depth", "0"}});
    EXPECT_EQ(file.body, std::string(kXmlHead) +
                             "<D:response><D:href>/dav/docs/a.txt</D:href><D:propstat><D:prop><D:resourcetype>"
                             "</D:resourcetype><D:displayname>a.txt</D:displayname><D:getcontentlength>10"
                             "</D:getcontentlength><D:getlastmodified>Mon, 01 Jan 2024 00:00:00 GMT"
                             "</D:getlastmodified><D:getcontenttype>text/plain; charset=utf-8</D:getcontenttype>"
                             "<D:getetag>\"17a6101701650000a\"</D:getetag>" +
                             lockEntry + "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
                                         "</D:multistatus>");
}

// The <D:response> elements of a multistatus document, in order.
std::vector<std::string> responsesOf(const std::string& body) {
    // Each piece keeps its own opening and closing tag, so that it can be put back between a
    // document head and end unchanged. Expects a complete document, in which every opened response
    // is closed.
    static constexpr std::string_view kOpen = "<D:response>", kClose = "</D:response>";
    std::vector<std::string> out;
    for (std::size_t pos = 0; (pos = body.find(kOpen, pos)) != std::string::npos;) {
        const std::size_t end = body.find(kClose, pos) + kClose.size();
        out.push_back(body.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

// An answer long enough to leave in many pieces, written while the client
// reads, carries every entry exactly as a one-entry answer does, once and
// in listing order, between the same document head and end.
TEST_F(DavRead, StreamedPropfindMatchesItsEntriesOneByOne) {
    // Long names: a few hundred entries make an answer of many pieces.
    const std::string longName(120, 'n');
    constexpr int kFiles = 300;
    // Each name carries a space, an ampersand and a non-ASCII letter, so every entry goes through
    // both percent-encoding and XML escaping.
    for (int i = 0; i < kFiles; ++i) writeFile("many/" + longName + "-" + std::to_string(i) + " &é.txt", "x");

    auto all = dav("PROPFIND", "/dav/many", {{"Depth", "1"}});
    ASSERT_EQ(all.status, 207);
    // Guards the test itself: 300 entries must average about 437 bytes to pass 128 KiB. The
    // 120-letter name stands in both href and displayname and gives 240 of them. With short names
    // the answer could fit in few pieces and the checks below would prove little.
    ASSERT_GT(all.body.size(), 128u * 1024);
    const auto responses = responsesOf(all.body);
    // The folder itself comes first as one entry, then its 300 files.
    ASSERT_EQ(responses.size(), 1u + kFiles);
    EXPECT_TRUE(all.body.starts_with(kXmlHead));
    EXPECT_TRUE(all.body.ends_with("</D:response></D:multistatus>"));

    std::set<std::string> hrefs;
    for (const std::string& r : responses) {
        const std::size_t at = r.find("<D:href>") + 8;
        const std::string href = r.substr(at, r.find("</D:href>") - at);
        hrefs.insert(href);
        std::string path = href;  // the one character an href escapes for XML
        // The escaping is undone because the href now serves as a request path; the
        // percent-encoded parts stay as they are, since a request path needs them. Each
        // replacement shortens the text by four characters, so the loop ends.
        for (std::size_t amp; (amp = path.find("&amp;")) != std::string::npos;) path.replace(amp, 5, "&");
        auto single = dav("PROPFIND", path, {{"Depth", "0"}});
        ASSERT_EQ(single.status, 207) << href;
        // The same entry asked for alone must give the same bytes, so a piece lost, repeated or
        // split wrongly while streaming shows up here with the href it belongs to.
        EXPECT_EQ(single.body, std::string(kXmlHead) + r + "</D:multistatus>") << href;
    }
    // The set drops duplicates, so equal sizes mean that no entry was sent twice.
    EXPECT_EQ(hrefs.size(), responses.size());
}

// The href and displayname of every response, in order.
std::vector<std::pair<std::string, std::string>> hrefsAndNames(const std::string& body) {
    // Values are returned as they stand in the document, still percent-encoded or XML-escaped. The
    // 8 and 15 below are the lengths of "<D:href>" and "<D:displayname>". The name is searched for
    // from the end of its href, so the pairs match only if every response carries a displayname.
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t pos = 0; (pos = body.find("<D:href>", pos)) != std::string::npos;) {
        std::size_t end = body.find("</D:href>", pos);
        std::string href = body.substr(pos + 8, end - pos - 8);
        std::size_t dn = body.find("<D:displayname>", end);
        std::size_t dnEnd = body.find("</D:displayname>", dn);
        out.emplace_back(href, body.substr(dn + 15, dnEnd - dn - 15));
        pos = end;
    }
    return out;
}

TEST_F(DavRead, PropfindWalksToTheRequestedDepth) {
    writeFile("docs/my file.txt", "1");
    writeFile("docs/a&b.txt", "2");
    writeFile("docs/sub/deep.txt", "3");
    writeFile("docs/ü.txt", "4");

    auto one = dav("PROPFIND", "/dav/docs", {{"Depth", "1"}});
    ASSERT_EQ(one.status, 207);
    auto got = hrefsAndNames(one.body);
    // The folder asked for must come first, so it is left out of the sorting and its place is
    // checked. Its children are sorted so that the test does not depend on the order of the
    // listing; "%C3%BC.txt" then leads, because "%" sorts before letters.
    std::sort(got.begin() + 1, got.end());
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"/dav/docs/", "docs"},
                       {"/dav/docs/%C3%BC.txt", "ü.txt"},
                       {"/dav/docs/a&amp;b.txt", "a&amp;b.txt"},
                       {"/dav/docs/my%20file.txt", "my file.txt"},
                       {"/dav/docs/sub/", "sub"},
                   }));

    // No Depth header walks the whole subtree.
    auto all = dav("PROPFIND", "/dav/docs");
    ASSERT_EQ(all.status, 207);
    // The folder, its three files, "sub" and the file in it make six. The root's answer below adds
    // the root itself for seven, which holds only while "docs" is all the mirror contains.
    EXPECT_EQ(hrefsAndNames(all.body).size(), 6u) << all.body;
    // The root lists the entries of the storage mounted at "/", never that
    // storage itself (which would be the root again).
    auto root = dav("PROPFIND", "/dav/");
    EXPECT_EQ(root.status, 207);
    EXPECT_EQ(hrefsAndNames(root.body).size(), 7u) << root.body;
    EXPECT_NE(all.body.find("<D:href>/dav/docs/sub/deep.txt</D:href>"), std::string::npos);

    // A file has nothing below it, so Depth 1 gives the file alone.
    auto file = dav("PROPFIND", "/dav/docs/sub/deep.txt", {{"Depth", "1"}});
    EXPECT_EQ(hrefsAndNames(file.body).size(), 1u);
}

TEST_F(DavRead, PropfindNamesAndMissingProperties) {
    writeFile("docs/readme", "x");
    // With propname each property comes as an empty element, and only names that apply to the
    // entry are listed: the folder's run goes from getlastmodified straight to supportedlock, with
    // no length, type or entity tag.
    auto names = dav("PROPFIND", "/dav/docs", {{"Depth", "1"}}, std::string(kPropfindHead) + "<D:propname/></D:propfind>");
    ASSERT_EQ(names.status, 207);
    EXPECT_NE(names.body.find("<D:href>/dav/docs/</D:href><D:propstat><D:prop><D:resourcetype></D:resourcetype>"
                              "<D:displayname></D:displayname><D:getlastmodified></D:getlastmodified>"
                              "<D:supportedlock></D:supportedlock></D:prop><D:status>HTTP/1.1 200 OK"),
              std::string::npos)
        << names.body;
    EXPECT_NE(names.body.find("<D:getetag></D:getetag><D:supportedlock></D:supportedlock></D:prop>"), std::string::npos);

    // File-only and value-less names asked of a folder come back missing;
    // an include adds what allprop leaves out.
    auto folder = dav("PROPFIND", "/dav/docs", {{"Depth", "0"}},
                      std::string(kPropfindHead) + "<D:allprop/><D:include><D:getetag/></D:include></D:propfind>");
    EXPECT_NE(folder.body.find("<D:propstat><D:prop><D:getetag></D:getetag></D:prop><D:status>HTTP/1.1 404 Not Found"),
              std::string::npos)
        << folder.body;
    // The name has no extension, so the type falls back to application/octet-stream, although the
    // content is plain text. The two missing properties share one 404 group, and the foreign one
    // comes back under the server's own prefix "E"; what identifies it is the namespace "urn:x",
    // not the prefix.
    auto file = dav("PROPFIND", "/dav/docs/readme", {{"Depth", "0"}},
                    std::string(kPropfindHead) +
                        "<D:prop><D:getcontenttype/><D:lockdiscovery/><x:y xmlns:x=\"urn:x\"/></D:prop></D:propfind>");
    EXPECT_NE(file.body.find("<D:getcontenttype>application/octet-stream</D:getcontenttype></D:prop>"
                             "<D:status>HTTP/1.1 200 OK"),
              std::string::npos)
        << file.body;
    EXPECT_NE(file.body.find("<D:prop><D:lockdiscovery></D:lockdiscovery><E:y xmlns:E=\"urn:x\"></E:y></D:prop>"
                             "<D:status>HTTP/1.1 404 Not Found"),
              std::string::npos)
        << file.body;
}

TEST_F(DavRead, PropfindRefusesBadRequests) {
    writeFile("a.txt", "x");
    struct Case {
        std::string depth, body;
        long status;
    };
    // Well-formed and, but for 1,100,000 blanks, the same document as the last case, which is
    // answered with 207; so its size alone gets it refused.
    const std::string bigBody = std::string(kPropfindHead) + "<D:allprop/>" + std::string(1100000, ' ') + "</D:propfind>";
    // The file asked for exists, so a 400 can come only from the header or the body. Depth is
    // matched exactly: "Infinity" with a capital is refused. A propfind element without content is
    // refused too, although a request with no body at all is accepted. The last row is the
    // counterpart that must succeed, showing that the others do not fail for some common reason.
    const Case cases[] = {
        {"2", "", 400},
        {"Infinity", "", 400},
        {"0", std::string(kPropfindHead) + "<D:prop/></D:propfind>", 400},
        {"0", std::string(kPropfindHead) + "<D:prop><D:getetag>x</D:getetag></D:prop></D:propfind>", 400},
        {"0", std::string(kPropfindHead) + "<D:prop><D:getetag/></D:prop><D:propname/></D:propfind>", 400},
        {"0", std::string(kPropfindHead) + "<D:include><D:getetag/></D:include></D:propfind>", 400},
        {"0", std::string(kPropfindHead) + "</D:propfind>", 400},
        {"0", std::string(kPropfindHead) + "<D:allprop/>", 400},
        {"0", "<propfind xmlns=\"urn:not-dav\"><allprop/></propfind>", 400},
        {"0", "<!DOCTYPE d [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><D:propfind xmlns:D=\"DAV:\">&e;</D:propfind>", 400},
        {"0", bigBody, 400},
        {"0", std::string(kPropfindHead) + "<D:allprop/></D:propfind>", 207},
    };
    for (const Case& c : cases) {
        auto r = dav("PROPFIND", "/dav/a.txt", {{"Depth", c.depth}}, c.body);
        // The body is shortened in the message because one case is over a megabyte long.
        EXPECT_EQ(r.status, c.status) << c.depth << " " << c.body.substr(0, 200);
        if (c.status == 400) {
            EXPECT_EQ(r.body, "Bad Request");
        }
    }
    EXPECT_EQ(dav("PROPFIND", "/dav/missing", {{"Depth", "0"}}).status, 404);
}

}  // namespace
}  // namespace pellix::e2e
