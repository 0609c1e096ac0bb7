// The changing WebDAV methods on the mirror directory, and what real
// clients send: Expect, chunked bodies, encoded names, cut-off uploads.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "e2e/dav_e2e.hpp"
#include "support/process_stats.hpp"
#include "support/raw_client.hpp"

namespace pellix::e2e {
namespace {

// Sends WebDAV requests that create, replace, copy, move and delete, and holds both the answer and
// the files under mnt_ against what is expected. Well-formed requests go through dav(), while
// raw() and RawClient write bytes to a socket where the timing, the framing or a broken connection
// matters. The tests reach one server through the static server_, and their entry counts rely on
// mnt_ holding nothing but what the test itself put there. Rows of a case table run in order on
// one tree, so a row may need what an earlier one made or left alone.
class DavWrite : public DavE2E {
protected:
    // Sends raw bytes on a fresh connection; with half, waits for the
    // interim answer before the rest. Gives everything read until the
    // server closes or answered once and goes quiet.
    static std::string raw(const std::string& head, const std::string& body = "", bool expectContinue = false,
                           bool cutOff = false) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(server_->Port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return "connect failed";
        // A read that gets nothing for 5 seconds fails instead of blocking, so a connection the
        // server keeps open ends the read loop below rather than hanging the test.
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // The server may answer and close before the whole request is sent. Without MSG_NOSIGNAL
        // such a send would raise SIGPIPE and end the test process.
        auto sendAll = [fd](const std::string& s) { return ::send(fd, s.data(), s.size(), MSG_NOSIGNAL); };
        sendAll(head);
        std::string got;
        char buf[4096];
        if (expectContinue) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n > 0) got.append(buf, static_cast<std::size_t>(n));
            // Without the interim answer, what came is taken as the final one. The body stays
            // unsent and the caller gets the refusal to look at.
            if (got.find("100 Continue") == std::string::npos) {
                ::close(fd);
                return got;
            }
        }
        sendAll(body);
        if (cutOff) {
            // The pause gives the server time to take in the partial body, so that the close meets
            // an upload under way and not one that has barely arrived.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ::close(fd);
            return got;
        }
        ::shutdown(fd, SHUT_WR);
        // Only the sending side is shut, so the answer can still arrive. The loop ends at 0, when
        // the server closes, or at -1, when the timeout runs out.
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<std::size_t>(n));
        ::close(fd);
        return got;
    }
    // This and hostLine() end in their own CRLF, so they can be joined in any order after the
    // request line. The caller adds the empty line that ends the head.
    std::string authLine() const { return "Authorization: " + basic("admin", kAdminPassword) + "\r\n"; }
    std::string hostLine() const { return "Host: 127.0.0.1:" + std::to_string(server_->Port()) + "\r\n"; }
};

TEST_F(DavWrite, PutWritesAndReplacesWholeFiles) {
    auto created = dav("PUT", "/dav/new.txt", {}, "0123456789");
    EXPECT_EQ(created.status, 201);
    EXPECT_EQ(created.body, "Created");
    EXPECT_EQ(readFile("new.txt"), "0123456789");
    EXPECT_FALSE(created.Header("ETag").empty());
    // The tag given by PUT must be the one GET gives, so that a client can keep it for the copy it
    // has just sent without fetching the file again.
    EXPECT_EQ(created.Header("ETag"), dav("GET", "/dav/new.txt").Header("ETag"));

    // The second body is shorter on purpose: 5 bytes written over the old 10 without truncation
    // would leave "short56789".
    EXPECT_EQ(dav("PUT", "/dav/new.txt", {}, "short").status, 204);
    EXPECT_EQ(readFile("new.txt"), "short");

    // A missing parent folder gives 409 and is not created on the way, while a target that is
    // itself a folder gives 405 and stays a folder.
    EXPECT_EQ(dav("PUT", "/dav/nofolder/a.txt", {}, "x").status, 409);
    fs::create_directory(fs::path(mnt_) / "folder");
    EXPECT_EQ(dav("PUT", "/dav/folder", {}, "x").status, 405);
    EXPECT_TRUE(fs::is_directory(fs::path(mnt_) / "folder"));
    // Only the two files that were asked for, no leftovers.
    EXPECT_EQ(std::distance(fs::directory_iterator(mnt_), fs::directory_iterator()), 2);
}

TEST_F(DavWrite, CutOffUploadKeepsTheOldFileAndLeavesNothing) {
    writeFile("keep.txt", "old content");
    // The head promises 100000 bytes but 5000 follow before the close, so the body can never count
    // as complete.
    raw("PUT /dav/keep.txt HTTP/1.1\r\n" + hostLine() + authLine() + "Content-Length: 100000\r\n\r\n",
        std::string(5000, 'n'), false, true);
    // The server notices the closed connection; give it a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(readFile("keep.txt"), "old content");
    // The iterator also gives names that start with a dot, so a hidden upload file left behind
    // would make this 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(mnt_), fs::directory_iterator()), 1);
    auto listing = dav("PROPFIND", "/dav/", {{"Depth", "1"}});
    EXPECT_EQ(listing.body.find(".pellix"), std::string::npos);
}

// Hidden upload names left by a killed server go at the next start, in the
// background and at any depth; those of a process still running stay, and
// uploads go on meanwhile. No client may read or write such a name.
TEST_F(DavWrite, LeftoverUploadNamesGoAtStartAndLiveOnesStay) {
    // The mark is that of the test process, which goes on running while the server restarts. This
    // file must therefore outlive the cleanup.
    const std::string live = "sub/.pellix-upload-" + support::ProcessMark(::getpid()) + "-Ab3dE5gH7jK9";
    // One lies at the top and one two folders down, so a cleanup that looks only at the mirror
    // directory itself would miss the second.
    const std::vector<std::string> leftovers{".pellix-upload-Ab3dE5gH7jK9", "sub/deeper/.pellix-upload-4194304999.1-xyz"};
    for (const std::string& rel : leftovers) writeFile(rel, "left by a kill");
    writeFile(live, "another process's upload");
    writeFile("keep.txt", "kept");
    writeFile("sub/deeper/more.txt", "more");

    // As if the name were not there.
    for (auto [method, status] : {std::pair{"PUT", 404}, {"GET", 404}, {"MKCOL", 409}, {"DELETE", 404}}) {
        // The folder sub exists and holds no entry of this name, so an ordinary name would get 201
        // from PUT and MKCOL. The refusals come from the name alone.
        EXPECT_EQ(dav(method, "/dav/sub/.pellix-upload-Ab3dE5gH7jK9").status, status) << method;
    }
    // The destination is checked as well as the source. The file must also stay where it is, since
    // the PUTs after the restart expect 204, the answer for replacing a file.
    EXPECT_EQ(dav("MOVE", "/dav/keep.txt", {{"Destination", "/dav/.pellix-upload-1.1-x"}}).status, 403);

    // The cleanup belongs to the start of the server, so the files above must be on disk before
    // this call.
    server_->Restart(server_->Port());
    ASSERT_TRUE(server_->Ready()) << server_->Stderr();
    // These follow readiness at once and so may overlap the background cleanup. The last one
    // writes "kept 4", which is checked below.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(dav("PUT", "/dav/keep.txt", {}, "kept " + std::to_string(i)).status, 204);
    // Being ready does not mean that the cleanup is done, so the test polls for up to 10 seconds
    // and goes on as soon as both names are gone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto anyLeft = [&] {
        for (const std::string& rel : leftovers) {
            if (exists(rel)) return true;
        }
        return false;
    };
    while (anyLeft() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Asked again because the loop also ends when the deadline passes.
    EXPECT_FALSE(anyLeft());
    EXPECT_EQ(readFile(live), "another process's upload");
    EXPECT_EQ(readFile("keep.txt"), "kept 4");
    EXPECT_EQ(readFile("sub/deeper/more.txt"), "more");
    // The count is exactly the two leftovers; had the live upload been removed too, the log would
    // not say 2.
    EXPECT_NE(server_->ReadFile("runtime/logs/run.log").find("removed 2 leftover upload file(s) from the mirror directory"),
              std::string::npos);
}

// Uploads too large to be read ahead, trickling in: none holds a thread
// while its bytes arrive, other requests go on meanwhile, a finished one
// replaces its target whole, a cut-off one leaves the old file and nothing
// else.
TEST_F(DavWrite, TrickledLargeUploadsHoldNoThread) {
    constexpr int kUploads = 12;
    // 2097152 + 123 = 2097275 bytes, so the size is also no multiple of a usual buffer size.
    constexpr std::size_t kSize = (2u << 20) + 123;  // above what the loop reads ahead
    const std::string content = [] {
        std::string c(kSize, '\0');
        // The letters a to w repeat every 23 bytes, which does not divide the usual block sizes. A
        // 4096-byte block written one block off shifts the pattern by 2 letters (4096 = 178 * 23 +
        // 2) and fails the comparison.
        for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<char>('a' + i % 23);
        return c;
    }();
    for (int i = 0; i < kUploads; ++i) writeFile("up" + std::to_string(i) + ".bin", "old " + std::to_string(i));
    writeFile("other.txt", "other");
    // Counted before any upload connection is opened, as the baseline for the check below.
    const int threadsBefore = threadsOf(server_->Pid());

    // The clients are kept here so that their connections stay open across the loops, which makes
    // the uploads run side by side.
    std::vector<std::unique_ptr<support::RawClient>> uploads;
    for (int i = 0; i < kUploads; ++i) {
        auto u = std::make_unique<support::RawClient>(server_->Port());
        u->Send("PUT /dav/up" + std::to_string(i) + ".bin HTTP/1.1\r\n" + hostLine() + authLine() +
                "Content-Length: " + std::to_string(kSize) + "\r\n\r\n");
        u->Send(std::string_view(content).substr(0, 1000));
        uploads.push_back(std::move(u));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // After this each upload has sent 2000 of its 2097275 bytes, so none can be finished when the
    // threads are counted.
    for (auto& u : uploads) u->Send(std::string_view(content).substr(1000, 1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // At most one thread more than before is accepted. One thread for each waiting upload would
    // add 12 and fail clearly.
    EXPECT_LT(threadsSettleBelow(server_->Pid(), threadsBefore + 2), threadsBefore + 2) << "uploads in progress hold threads";
    EXPECT_EQ(dav("GET", "/dav/other.txt").body, "other");

    // Every other upload is cut off; the rest arrive whole.
    for (int i = 0; i < kUploads; ++i) {
        if (i % 2 == 1) {
            uploads[i]->Close();
            continue;
        }
        // Continues at offset 2000, after the two pieces of 1000 bytes already sent; another
        // offset would break either the length or the pattern.
        uploads[i]->Send(std::string_view(content).substr(2000));
        auto reply = uploads[i]->Read();
        EXPECT_EQ(reply.status, 204) << i;
        EXPECT_FALSE(reply.Header("ETag").empty()) << i;
    }
    // Nothing answers a closed connection, so the server gets a moment to drop the six cut-off
    // uploads before the disk is looked at.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < kUploads; ++i) {
        const std::string name = "up" + std::to_string(i) + ".bin";
        if (i % 2 == 1) {
            EXPECT_EQ(readFile(name), "old " + std::to_string(i));
        } else {
            // Compared as a bool so that a failure prints the name and not two megabytes of
            // content.
            EXPECT_TRUE(readFile(name) == content) << name;
        }
    }
    // The 12 targets and other.txt make 13. A temporary file left by a cut-off upload would be
    // counted too.
    EXPECT_EQ(std::distance(fs::directory_iterator(mnt_), fs::directory_iterator()), kUploads + 1);
}

TEST_F(DavWrite, ExpectContinueAndChunkedBodies) {
    // "Connection: close" has the server end the connection after its answer, so raw() returns
    // then and does not wait for its timeout.
    std::string reply = raw("PUT /dav/c.txt HTTP/1.1\r\n" + hostLine() + authLine() +
                                "Expect: 100-continue\r\nContent-Length: 5\r\nConnection: close\r\n\r\n",
                            "hello", true);
    // raw() gathers the interim and the final answer in one string, so both are looked for in the
    // same reply.
    EXPECT_NE(reply.find("HTTP/1.1 100 Continue"), std::string::npos) << reply;
    EXPECT_NE(reply.find("HTTP/1.1 201 Created"), std::string::npos) << reply;
    EXPECT_EQ(readFile("c.txt"), "hello");

    // The chunks carry 5 and 7 bytes and the chunk of size 0 ends the body. The file must hold the
    // 12 joined bytes with none of the framing.
    reply = raw("PUT /dav/chunked.txt HTTP/1.1\r\n" + hostLine() + authLine() +
                    "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n",
                "5\r\nhello\r\n7\r\n, world\r\n0\r\n\r\n");
    EXPECT_NE(reply.find("HTTP/1.1 201 Created"), std::string::npos) << reply;
    EXPECT_EQ(readFile("chunked.txt"), "hello, world");

    // A refused upload answers before asking for the body.
    reply = raw("PUT /dav/missing/x.txt HTTP/1.1\r\n" + hostLine() + authLine() +
                    "Expect: 100-continue\r\nContent-Length: 5\r\nConnection: close\r\n\r\n",
                "", true);
    EXPECT_EQ(reply.find("100 Continue"), std::string::npos) << reply;
    EXPECT_NE(reply.find("409"), std::string::npos) << reply;
}

// A name the disk cannot take is refused before the body is asked for,
// and a chunked body that breaks its framing is the client's fault: 400.
TEST_F(DavWrite, BadNamesAndBrokenBodiesGet400) {
    // Common file systems allow 255 bytes for one name, so 300 is too long for the disk though
    // still a valid URL.
    const std::string longName(300, 'n');
    std::string reply = raw("PUT /dav/" + longName + " HTTP/1.1\r\n" + hostLine() + authLine() +
                                "Expect: 100-continue\r\nContent-Length: 5\r\nConnection: close\r\n\r\n",
                            "", true);
    EXPECT_EQ(reply.find("100 Continue"), std::string::npos) << reply;
    EXPECT_NE(reply.find("HTTP/1.1 400 "), std::string::npos) << reply;
    EXPECT_EQ(dav("MKCOL", "/dav/" + longName).status, 400);

    // The first chunk announces 5 bytes, so CRLF must follow "hello". The "XX" there breaks the
    // framing after good data has already arrived.
    reply = raw("PUT /dav/chunked.txt HTTP/1.1\r\n" + hostLine() + authLine() + "Transfer-Encoding: chunked\r\n\r\n",
                "5\r\nhelloXX3\r\nabc\r\n0\r\n\r\n");
    EXPECT_NE(reply.find("HTTP/1.1 400 Bad Request"), std::string::npos) << reply;
    EXPECT_NE(reply.find("\r\n\r\nBad Request"), std::string::npos) << reply;
    // Neither the target nor a temporary file may remain, even though "hello" had come in before
    // the error.
    EXPECT_EQ(std::distance(fs::directory_iterator(mnt_), fs::directory_iterator()), 0);
}

TEST_F(DavWrite, DeleteAndMkcol) {
    writeFile("tree/a/b.txt", "x");
    struct Case {
        std::string method, path, body;
        long status;
    };
    // The three rows for /dav/made build on each other: the refused request with a body must
    // create nothing, or the next row would get 405 instead of 201, and the third gets 405 because
    // the folder is then there.
    const Case cases[] = {
        {"DELETE", "/dav/", "", 403},  // the mirror's mount point
        {"DELETE", "/dav/missing", "", 404},
        {"DELETE", "/dav/tree", "", 204},
        {"MKCOL", "/dav/made", "x", 415},
        {"MKCOL", "/dav/made", "", 201},
        {"MKCOL", "/dav/made", "", 405},
        {"MKCOL", "/dav/x/y", "", 409},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dav(c.method, c.path, {}, c.body).status, c.status) << c.method << " " << c.path;
    }
    EXPECT_FALSE(exists("tree"));
    EXPECT_TRUE(fs::is_directory(fs::path(mnt_) / "made"));
    // The refused DELETE of the root must not have removed the mirror directory either.
    EXPECT_TRUE(fs::is_directory(mnt_));
}

TEST_F(DavWrite, CopyAndMoveStatuses) {
    // Includes the port, so that an absolute Destination built from it names the very server the
    // request goes to.
    const std::string host = "127.0.0.1:" + std::to_string(server_->Port());
    struct Case {
        std::string method, from;
        support::HeaderList headers;
        long status;
    };
    // Order matters. The first successful COPY makes c.txt (201), the next replaces it (204), and
    // with Overwrite F the same copy gives 412. Later c.txt is moved over a.txt, and a.txt on to
    // the encoded name, so neither old name is left at the end.
    const Case cases[] = {
        {"COPY", "/dav/a.txt", {}, 400},
        {"COPY", "/dav/a.txt", {{"Destination", "http://elsewhere.example/dav/b.txt"}}, 502},
        {"COPY", "/dav/a.txt", {{"Destination", "/dav"}}, 502},
        {"COPY", "/dav/a.txt", {{"Destination", "/other/b.txt"}}, 404},
        {"COPY", "/dav/a.txt", {{"Destination", "/dav/a.txt/"}}, 403},
        {"COPY", "/dav/a.txt", {{"Destination", "/dav/%zz"}}, 400},
        {"COPY", "/dav/missing", {{"Destination", "/dav/c.txt"}}, 404},
        {"COPY", "/dav/a.txt", {{"Destination", "http://" + host + "/dav/c.txt"}}, 201},
        {"COPY", "/dav/a.txt", {{"Destination", "/dav/c.txt"}}, 204},
        {"COPY", "/dav/a.txt", {{"Destination", "/dav/c.txt"}, {"Overwrite", "F"}}, 412},
        {"COPY", "/dav/a.txt", {{"Destination", "/dav/nofolder/c.txt"}}, 409},
        // Hosts compare without case and without the scheme's default port.
        {"COPY", "/dav/a.txt", {{"Destination", "http://FILES.Example.org:80/dav/h1.txt"}, {"Host", "files.example.org"}},
         201},
        {"COPY", "/dav/a.txt", {{"Destination", "//files.example.org/dav/h2.txt"}, {"Host", "Files.example.org:80"}}, 201},
        {"COPY", "/dav/a.txt",
         {{"Destination", "http://files.example.org:8080/dav/h3.txt"}, {"Host", "files.example.org"}}, 502},
        {"COPY", "/dav/dir", {{"Destination", "/dav/dir1"}, {"Depth", "1"}}, 400},
        {"COPY", "/dav/dir", {{"Destination", "/dav/dir0"}, {"Depth", "0"}}, 201},
        {"COPY", "/dav/dir", {{"Destination", "/dav/dirall"}}, 201},
        // Replacing the folder that holds the source would lose the source.
        {"COPY", "/dav/dir/in.txt", {{"Destination", "/dav/dir"}}, 403},
        {"MOVE", "/dav/c.txt", {{"Destination", "/dav/a.txt"}, {"Overwrite", "F"}}, 412},
        {"MOVE", "/dav/c.txt", {{"Destination", "/dav/a.txt"}}, 204},
        {"MOVE", "/dav/a.txt", {{"Destination", "/dav/%C3%BC%20b.txt"}}, 201},
        {"MOVE", "/dav/dirall", {{"Destination", "/dav/moved"}, {"Depth", "0"}}, 400},
        {"MOVE", "/dav/missing", {{"Destination", "/dav/moved"}}, 404},
        {"MOVE", "/dav/dir0", {{"Destination", "/dav/nofolder/moved"}}, 409},
    };
    writeFile("a.txt", "A");
    writeFile("dir/in.txt", "in");
    for (const Case& c : cases) {
        auto r = dav(c.method, c.from, c.headers);
        // The first header is the Destination in each row that has headers; the row without any
        // prints an empty string.
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.from << " " << (c.headers.empty() ? "" : c.headers[0].second);
    }
    // %C3%BC is the UTF-8 form of ü and %20 a space, so the name on disk must be the decoded one.
    EXPECT_EQ(readFile("ü b.txt"), "A");
    EXPECT_FALSE(exists("a.txt"));
    EXPECT_FALSE(exists("c.txt"));
    EXPECT_TRUE(fs::is_directory(fs::path(mnt_) / "dir0"));
    // Depth 0 copies the folder without its content, so dir0 exists but is empty.
    EXPECT_FALSE(exists("dir0/in.txt"));
    // Without a Depth header the whole tree is copied. The file being here also shows that the
    // refused MOVE of dirall with Depth 0 took nothing away.
    EXPECT_EQ(readFile("dirall/in.txt"), "in");
    EXPECT_EQ(readFile("dir/in.txt"), "in");
}

TEST_F(DavWrite, ProppatchStoresNothing) {
    writeFile("p.txt", "x");
    fs::create_directory(fs::path(mnt_) / "folder");
    // Leaves propertyupdate open, so a body that starts with it has to add the closing tag itself.
    const std::string head = "<?xml version=\"1.0\"?><D:propertyupdate xmlns:D=\"DAV:\" xmlns:Z=\"urn:z\">";
    auto dead = dav("PROPPATCH", "/dav/p.txt", {}, head + "<D:set><D:prop><Z:color>red</Z:color></D:prop></D:set></D:propertyupdate>");
    EXPECT_EQ(dead.status, 207);
    // The server writes the property with a prefix of its own, E instead of the client's Z. The
    // namespace urn:z is what identifies it, and the value "red" is not sent back.
    EXPECT_EQ(dead.body,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/dav/p.txt"
              "</D:href><D:propstat><D:prop><E:color xmlns:E=\"urn:z\"></E:color></D:prop><D:status>HTTP/1.1 403 "
              "Forbidden</D:status></D:propstat></D:response></D:multistatus>");

    auto live = dav("PROPPATCH", "/dav/p.txt", {},
                    head + "<D:set><D:prop><D:getetag>x</D:getetag><Z:color>red</Z:color></D:prop></D:set></D:propertyupdate>");
    EXPECT_EQ(live.status, 207);
    // A PROPPATCH takes effect as a whole or not at all. The protected getetag is the cause and
    // gets 403, while the color fails only because of it and gets 424.
    EXPECT_NE(live.body.find("<D:prop><D:getetag></D:getetag></D:prop><D:status>HTTP/1.1 403 Forbidden</D:status>"
                             "<D:error><D:cannot-modify-protected-property xmlns:D=\"DAV:\"/></D:error></D:propstat>"
                             "<D:propstat><D:prop><E:color xmlns:E=\"urn:z\"></E:color></D:prop><D:status>HTTP/1.1 424 "
                             "Failed Dependency</D:status></D:propstat>"),
              std::string::npos)
        << live.body;

    struct Case {
        std::string path, body;
        long status;
    };
    // A property to be removed must be empty: "red" or even a single space inside it makes the
    // request malformed (400), while the empty element gets a multistatus. An unknown instruction,
    // an empty prop and a wrong root element are malformed too.
    const Case cases[] = {
        {"/dav/p.txt", head + "<D:remove><D:prop><Z:color>red</Z:color></D:prop></D:remove></D:propertyupdate>", 400},
        {"/dav/p.txt", head + "<D:remove><D:prop><Z:color> </Z:color></D:prop></D:remove></D:propertyupdate>", 400},
        {"/dav/p.txt", head + "<D:remove><D:prop><Z:color/></D:prop></D:remove></D:propertyupdate>", 207},
        {"/dav/p.txt", head + "<D:other/></D:propertyupdate>", 400},
        {"/dav/p.txt", head + "<D:set><D:prop/></D:set></D:propertyupdate>", 400},
        {"/dav/p.txt", "<D:propfind xmlns:D=\"DAV:\"/>", 400},
        {"/dav/missing", head + "<D:set><D:prop><Z:c/></D:prop></D:set></D:propertyupdate>", 404},
        {"/dav/folder", head + "<D:set><D:prop><Z:c/></D:prop></D:set></D:propertyupdate>", 500},
    };
    for (const Case& c : cases) EXPECT_EQ(dav("PROPPATCH", c.path, {}, c.body).status, c.status) << c.body;
}

TEST_F(DavWrite, PermissionBitsDecideWhatAnAccountMayChange) {
    // bit 0 create, 1 delete, 2 rename, 3 move, 4 copy, 5 WebDAV access
    auto account = [&](const std::string& name, int perm) {
        ok(post("/admin/user/add", {{"username", name}, {"password", "pw"}, {"enable", true}, {"perm", perm}}, admin_));
    };
    // 0x1f sets bits 0 to 4, every right to change files but not WebDAV access, so even a plain
    // PROPFIND must be refused.
    account("noaccess", 0x1f);
    account("reader", 1 << 5);
    // 32 + 4 = 36, WebDAV access and rename without move; the shifts bind tighter than the bitwise
    // or.
    account("renamer", 1 << 5 | 1 << 2);
    account("worker", 0x3f);
    writeFile("d/f.txt", "x");
    // The file is there to make the folder e, which the moves below need as their destination.
    writeFile("e/.keep", "");

    EXPECT_EQ(dav("PROPFIND", "/dav/", {{"Depth", "0"}}, "", "noaccess", "pw").status, 403);
    struct Case {
        std::string user, method, path;
        support::HeaderList headers;
        long status;
    };
    // A MOVE into another folder needs the move right, while one within the same folder is a
    // rename. The renamer is refused the first and allowed the second, which works only if the
    // refusal left f.txt in place. The worker's rows are a chain: g.txt is made in d, moved to e
    // and copied to h.txt, which is then deleted.
    const Case cases[] = {
        {"reader", "PROPFIND", "/dav/d", {{"Depth", "1"}}, 207},
        {"reader", "GET", "/dav/d/f.txt", {}, 200},
        {"reader", "PUT", "/dav/d/g.txt", {}, 403},
        {"reader", "MKCOL", "/dav/m", {}, 403},
        {"reader", "DELETE", "/dav/d/f.txt", {}, 403},
        {"reader", "COPY", "/dav/d/f.txt", {{"Destination", "/dav/d/h.txt"}}, 403},
        {"renamer", "MOVE", "/dav/d/f.txt", {{"Destination", "/dav/e/f.txt"}}, 403},
        {"renamer", "MOVE", "/dav/d/f.txt", {{"Destination", "/dav/d/renamed.txt"}}, 201},
        {"worker", "PUT", "/dav/d/g.txt", {}, 201},
        {"worker", "MOVE", "/dav/d/g.txt", {{"Destination", "/dav/e/g.txt"}}, 201},
        {"worker", "COPY", "/dav/e/g.txt", {{"Destination", "/dav/e/h.txt"}}, 201},
        {"worker", "DELETE", "/dav/e/h.txt", {}, 204},
    };
    for (const Case& c : cases) {
        auto r = dav(c.method, c.path, c.headers, "", c.user, "pw");
        EXPECT_EQ(r.status, c.status) << c.user << " " << c.method << " " << c.path;
        // Refusals carry the same short body whatever the method, and so do not say which right is
        // lacking.
        if (c.status == 403) {
            EXPECT_EQ(r.body, "Forbidden");
        }
    }
    EXPECT_TRUE(exists("d/renamed.txt"));
    EXPECT_TRUE(exists("e/g.txt"));
}

}  // namespace
}  // namespace pellix::e2e
