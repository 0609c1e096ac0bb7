/*
 * Runs the logging and recovery middleware around small handlers and checks both the answer and
 * the log. Serve builds the chain, a MemoryWriter records what the client would get, and the
 * fixture parses the log file back into Entry values. When a handler fails, the recovery entry
 * comes first and the request line second, since the logger wraps the recovery step. RequestLine
 * is also tested directly for its column layout.
 */
#include <cerrno>
#include <chrono>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "http/context.hpp"
#include "log/log.hpp"
#include "log/middleware.hpp"
#include "log/request_line.hpp"
#include "support/memory_http.hpp"
#include "temp_dir.hpp"

namespace pellix::log {
namespace {

using namespace std::chrono_literals;

// The query, the port and the Authorization value are there to be looked for later: the request
// line shows only the path and the bare address, and the secret must not appear in the logged
// head.
http::Request MakeRequest() {
    http::Request r;
    r.method = "GET";
    r.target = "/x?y=1";
    r.path = "/x";
    r.rawPath = "/x";
    r.rawQuery = "y=1";
    r.remoteAddr = "203.0.113.9:50123";
    r.headers.Add("Host", "example.test");
    r.headers.Add("Authorization", "secret-token");
    return r;
}

void Serve(http::Request& req, support::MemoryWriter& w, bool withStack, http::HandlerFunc handler) {
    // Order matters: the logger comes first, so by the time it writes its line, recovery has
    // already turned a failure into a status. The context is given a pointer to this chain, which
    // therefore has to outlive Next.
    const http::HandlersChain chain{RequestLogger(), RequestRecovery(withStack), std::move(handler)};
    http::Context ctx(req, w);
    ctx.SetChain(&chain);
    ctx.Next();
}

struct Entry {
    std::string level, message;
    util::Json fields;  // null when the entry has none
};

// Splits lines at tabs into stamp, level, message and optional JSON fields. The stamp is dropped
// and the level keeps its brackets.
std::vector<Entry> Entries(const std::string& text) {
    std::vector<Entry> out;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        std::vector<std::string> cols;
        std::size_t from = start;
        // A tab beyond this line, or none at all, is not below nl, so the loop ends and the
        // remainder becomes the last column.
        for (std::size_t tab; (tab = text.find('\t', from)) < nl; from = tab + 1) cols.push_back(text.substr(from, tab - from));
        cols.push_back(text.substr(from, nl - from));
        // at() throws on a line with too few columns, so a malformed entry fails the test instead
        // of being read out of bounds.
        Entry e{cols.at(1), cols.at(2), nullptr};
        if (cols.size() > 3) e.fields = util::Json::parse(cols.at(3));
        out.push_back(std::move(e));
    }
    return out;
}

// Returns the keys in stored order, so comparing the result checks the order of the fields as well
// as their names.
std::vector<std::string> Keys(const util::Json& fields) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : fields.items()) keys.push_back(k);
    return keys;
}

// Widths are 3 for the status, 13 for the duration, 15 for the address and 7 for the method, and
// longer values push the rest along. Padding counts characters, not bytes: "850µs" and "1.5ms"
// both get 8 spaces although µ takes two bytes. The path is quoted and escaped.
TEST(RequestLine, PadsColumnsAndNeverCuts) {
    const struct {
        int status;
        std::chrono::nanoseconds took;
        std::string ip, method, path, want;
    } cases[] = {
        {200, 850us, "127.0.0.1", "GET", "/a", "[HTTP] | 200 |         850\u00b5s |       127.0.0.1 | GET      \"/a\""},
        {404, 1500us, "", "POST", "/file/list", "[HTTP] | 404 |         1.5ms |                 | POST     \"/file/list\""},
        {99, 90s + 500ms, "2001:db8::1234:5678:9abc", "PROPFIND", "/dav/\"q\"\n",
         "[HTTP] |  99 |       1m30.5s | 2001:db8::1234:5678:9abc | PROPFIND  \"/dav/\\\"q\\\"\\n\""},
    };
    for (const auto& c : cases) EXPECT_EQ(RequestLine(c.status, c.took, c.ip, c.method, c.path), c.want);
}

// Logged reads whatever file names at that moment, so a test that switches logs must change file
// and call InitCore together.
class MiddlewareTest : public ::testing::Test {
protected:
    void SetUp() override { InitCore(Settings{.enable = true, .filename = file}); }
    void TearDown() override { InitCore(Settings{}); }
    std::vector<Entry> Logged() const { return Entries(logtest::ReadFile(file)); }

    logtest::TempDir dir;
    std::string file = dir / "run.log";
};

// Captures the status. The duration varies from run to run, so any text without spaces will do;
// the 11-character address has four spaces of padding.
const std::regex kRequestLine(R"(\[HTTP\] \| (\d{3}) \| +\S+ \|     203\.0\.113\.9 \| GET      "/x")");

TEST_F(MiddlewareTest, PassesThroughAndLogsTheRequest) {
    http::Request req = MakeRequest();
    support::MemoryWriter w;
    Serve(req, w, true, [](http::Context& ctx) { ctx.String(201, "text/plain", "made"); });

    EXPECT_EQ(w.status, 201);
    EXPECT_EQ(w.body, "made");
    EXPECT_FALSE(w.closeAfter);
    const std::vector<Entry> logged = Logged();
    ASSERT_EQ(logged.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(logged[0].message, m, kRequestLine)) << logged[0].message;
    EXPECT_EQ(m[1], "201");
    EXPECT_EQ(logged[0].level, "[INFO]");
}

TEST_F(MiddlewareTest, HandlerFailureAnswers500AndLogsIt) {
    http::Request req = MakeRequest();
    support::MemoryWriter w;
    bool afterRan = false;
    Serve(req, w, true, [&](http::Context& ctx) {
        // A length left over from the failed handler would promise 1234 bytes that never come, so
        // the empty 500 answer must replace it with 0.
        ctx.writer.Header().Set("Content-Length", "1234");
        throw std::runtime_error("boom");
        afterRan = true;
    });

    EXPECT_FALSE(afterRan);
    EXPECT_EQ(w.status, 500);
    EXPECT_TRUE(w.headWritten);
    EXPECT_EQ(w.body, "");
    EXPECT_EQ(w.headers.GetOr("Content-Length"), "0");

    const std::vector<Entry> logged = Logged();
    ASSERT_EQ(logged.size(), 2u);
    // Recovery logs while the failure is being handled, before control returns to the logger, so
    // its entry is the first of the two.
    const Entry& panic = logged[0];
    EXPECT_EQ(panic.level, "[ERROR]");
    EXPECT_EQ(panic.message, "[Recovery from panic]");
    EXPECT_EQ(Keys(panic.fields), (std::vector<std::string>{"error", "request", "stack"}));
    EXPECT_EQ(panic.fields["error"], "boom");
    // The logged head keeps the full target with its query and the harmless headers, but not the
    // Authorization value.
    const std::string head = panic.fields["request"];
    EXPECT_NE(head.find("GET /x?y=1 HTTP/1.1\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Host: example.test"), std::string::npos) << head;
    EXPECT_EQ(head.find("secret-token"), std::string::npos) << head;
    EXPECT_FALSE(panic.fields["stack"].get<std::string>().empty());

    std::smatch m;
    ASSERT_TRUE(std::regex_match(logged[1].message, m, kRequestLine)) << logged[1].message;
    EXPECT_EQ(m[1], "500");
}

TEST_F(MiddlewareTest, FailureKinds) {
    // A lost connection is recognised by its error code, in the generic or the system category, or
    // by the error text in any letter case. It is logged under the path and without a stack even
    // when one was asked for. Other failures use the recovery message. A thrown string supplies
    // its own text, and a thrown int becomes "unknown failure".
    const struct {
        const char* name;
        bool withStack;
        bool headFirst;  // the handler has already sent part of its answer
        std::function<void()> fail;
        // expected
        bool broken;
        std::string error;
    } cases[] = {
        {"broken pipe", true, false, [] { throw http::NetworkError("write", std::make_error_code(std::errc::broken_pipe)); },
         true, "write: " + std::make_error_code(std::errc::broken_pipe).message()},
        {"reset after head", true, true,
         [] { throw http::NetworkError("write", std::error_code(ECONNRESET, std::system_category())); }, true,
         "write: " + std::error_code(ECONNRESET, std::system_category()).message()},
        {"reset named in the text", true, false,
         [] { throw http::NetworkError("read: Connection Reset By Peer", std::make_error_code(std::errc::io_error)); },
         true, "read: Connection Reset By Peer: " + std::make_error_code(std::errc::io_error).message()},
        {"other network error", true, false,
         [] { throw http::NetworkError("connect", std::make_error_code(std::errc::timed_out)); }, false,
         "connect: " + std::make_error_code(std::errc::timed_out).message()},
        {"not an exception", false, false, [] { throw 42; }, false, "unknown failure"},
        {"a string", false, false, [] { throw std::string("plain text"); }, false, "plain text"},
        {"after the head", false, true, [] { throw std::logic_error("late"); }, false, "late"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives the row its own log, so that exactly two entries are expected in it.
        file = dir / (std::string(c.name) + ".log");
        InitCore(Settings{.enable = true, .filename = file});
        http::Request req = MakeRequest();
        support::MemoryWriter w;
        Serve(req, w, c.withStack, [&](http::Context& ctx) {
            // Writing a body sends the head with status 200, after which the status can no longer
            // change.
            if (c.headFirst) (void)ctx.writer.Write("partial");
            c.fail();
        });

        const std::vector<Entry> logged = Logged();
        ASSERT_EQ(logged.size(), 2u);
        const Entry& e = logged[0];
        EXPECT_EQ(e.level, "[ERROR]");
        EXPECT_EQ(e.fields["error"], c.error);
        std::vector<std::string> keys{"error", "request"};
        if (!c.broken && c.withStack) keys.push_back("stack");
        EXPECT_EQ(Keys(e.fields), keys);
        EXPECT_EQ(e.message, c.broken ? "/x" : "[Recovery from panic]");

        // Tested first because it covers lost connections and other failures alike: the partial
        // answer stays as sent and the connection is marked for closing. Without a head, a lost
        // connection gets no answer at all, and other failures get an empty 500.
        if (c.headFirst) {
            EXPECT_EQ(w.body, "partial");
            EXPECT_EQ(w.status, 200);
            EXPECT_TRUE(w.closeAfter);
        } else if (c.broken) {
            EXPECT_FALSE(w.headWritten);
            EXPECT_TRUE(w.closeAfter);
        } else {
            EXPECT_EQ(w.status, 500);
            EXPECT_TRUE(w.headWritten);
            EXPECT_EQ(w.body, "");
        }
    }
}

}  // namespace
}  // namespace pellix::log
