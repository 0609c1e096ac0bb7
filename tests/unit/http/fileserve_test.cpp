/*
 * Drives http::ServeContent through in-memory exchanges and once over a loopback socket, and
 * checks HTTP date and media type helpers on their own. A test writes a known pattern to a
 * temporary file, wraps the descriptor in a Content and hands both to serve, which turns an
 * Exchange into a request and returns the writer holding status, headers and body. Range answers
 * with several parts go through parseMultipart, so that data and part headers can be compared with
 * slices of the pattern. The temporary file has to outlive each answer, since the content refers
 * to its open descriptor.
 */
#include "http/fileserve.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "http/mime.hpp"
#include "http/server.hpp"
#include "support/memory_http.hpp"

namespace pellix {
namespace {

constexpr std::int64_t kModTime = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
constexpr const char* kModDate = "Sun, 06 Nov 1994 08:49:37 GMT";
// Together with kLater this brackets kModTime by one second, the finest step an HTTP date can
// express, so an off-by-one in a date comparison shows up in the table.
constexpr const char* kEarlier = "Sun, 06 Nov 1994 08:49:36 GMT";
constexpr const char* kLater = "Sun, 06 Nov 1994 08:49:38 GMT";

// Byte i is fixed by i % 36, so a wrong offset changes the text: position 50 gives 'o' (50 - 36 =
// 14) and position 95 gives 'x' (95 - 72 = 23). The text repeats after 36 bytes, so a shift by a
// multiple of 36 stays invisible in the data alone; the Content-Range checks cover that.
std::string pattern(std::size_t n) {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = kChars[i % 36];
    return s;
}

// A real file with known bytes, so the sendfile path is the one exercised.
class TempFile {
public:
    explicit TempFile(const std::string& content) {
        // mkstemp replaces the X characters in place, so this must be a writable array, and path_
        // can be taken from it only after the call.
        char name[] = "/tmp/pellix-fileserve-XXXXXX";
        fd_ = ::mkstemp(name);
        path_ = name;
        // EXPECT is used because the fatal ASSERT macros contain a return statement that a
        // constructor does not accept. The write leaves the file offset at the end and nothing
        // here rewinds it.
        EXPECT_EQ(::write(fd_, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    }
    ~TempFile() {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    // Ownership stays with TempFile, whose destructor closes the descriptor. Declare the TempFile
    // before any content built on it, so that it is destroyed last.
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    std::string path_;
};

using Fields = std::vector<std::pair<std::string, std::string>>;

// The defaults describe a plain GET, which is why a table row can pass {} for it. Designated
// initializers must follow the declaration order, so moving a member breaks the rows that name
// several of them.
struct Exchange {
    std::string method = "GET";
    Fields request;
    Fields presetResponse;  // set by the caller before serving (ETag, Content-Type)
};

// Runs one exchange from start to finish and returns the writer by value, so callers can inspect
// it after the request and context are gone. The request path is fixed; the media type is driven
// by name, and a modTime of 0 stands for an unknown time.
support::MemoryWriter serve(const Exchange& ex, const http::Content& content, std::string_view name = "a.txt",
               std::int64_t modTime = kModTime) {
    http::Request req;
    req.method = ex.method;
    req.path = "/a.txt";
    // Add keeps repeated request fields as separate entries, while the preset response fields
    // below use Set, which leaves one value per name.
    for (const auto& [k, v] : ex.request) req.headers.Add(k, v);
    support::MemoryWriter w;
    // The writer has no view of the request here, so it must be told about HEAD before
    // ServeContent runs.
    w.isHead = ex.method == "HEAD";
    for (const auto& [k, v] : ex.presetResponse) w.headers.Set(k, v);
    http::Context c(req, w);
    http::ServeContent(c, name, util::Time{.unixSeconds = modTime}, content);
    (void)w.WriteHead();
    return w;
}

struct Part {
    Fields headers;
    std::string data;
};

// Splits a multipart/byteranges body by the boundary of its Content-Type.
std::vector<Part> parseMultipart(const support::MemoryWriter& w) {
    const std::string type = w.Get("Content-Type");
    const std::string key = "multipart/byteranges; boundary=";
    EXPECT_EQ(type.rfind(key, 0), 0u) << type;
    const std::string delim = "--" + type.substr(key.size());
    std::vector<Part> parts;
    // A view into w.body, so w must stay alive during the parse. Each Part copies its text into
    // strings of its own and can outlive the writer.
    std::string_view rest = w.body;
    EXPECT_TRUE(rest.starts_with(delim + "\r\n"));
    rest.remove_prefix(delim.size() + 2);
    while (true) {
        Part p;
        const auto headEnd = rest.find("\r\n\r\n");
        // Both breaks in this loop lead to the failure at the end, which still returns the parts
        // gathered so far; the regular way out is the closing delimiter.
        if (headEnd == std::string_view::npos) break;
        std::string_view head = rest.substr(0, headEnd);
        while (!head.empty()) {
            const auto eol = head.find("\r\n");
            std::string_view line = head.substr(0, eol);
            const auto colon = line.find(": ");
            p.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
            // The head was cut before its blank line, so its last line has no CRLF and find
            // returns npos. Adding 2 to npos would wrap round to 1 and read the same line again
            // from its second character, hence the separate case.
            head = eol == std::string_view::npos ? std::string_view{} : head.substr(eol + 2);
        }
        rest.remove_prefix(headEnd + 4);
        // The CRLF before a delimiter belongs to the delimiter and not to the data, so it is part
        // of the search text and is skipped with it below. The pattern holds no CRLF or dash, so
        // the data cannot be mistaken for a boundary.
        const auto next = rest.find("\r\n" + delim);
        if (next == std::string_view::npos) break;
        p.data = rest.substr(0, next);
        parts.push_back(std::move(p));
        rest.remove_prefix(next + 2 + delim.size());
        // The comparison takes in the whole remainder, so extra bytes after the closing delimiter
        // do not pass as a proper end.
        if (rest == "--\r\n") return parts;
        EXPECT_TRUE(rest.starts_with("\r\n"));
        rest.remove_prefix(2);
    }
    ADD_FAILURE() << "multipart body not closed";
    return parts;
}

// Range rows resolve against 100 bytes, positions 0 to 99. A suffix of 5 starts at 100 - 5 = 95, a
// suffix of 500 is cut to the whole file yet stays a 206, and 95-200 ends at 99. The ranges 0-9,
// 5-14 and 15-19 merge into 0-19, touching ends included, so the answer is a single part. A bytes
// range that is malformed or selects nothing gives 416, while an unknown unit or a POST makes the
// header ignored.
TEST(ServeContent, Table) {
    const std::string data = pattern(100);
    TempFile file(data);
    // One content object serves all the rows, so an answer must not depend on what an earlier row
    // read from the descriptor.
    http::FileContent content(file.fd(), data.size());

    // The condition rows also fix precedence: a tag condition outranks its date counterpart, and a
    // failed precondition gives 412 before any range is looked at. If-Match and If-Range need a
    // strong tag, so W/ tags fail there, whereas If-None-Match accepts a weak match. A failed
    // If-Range is no error: it drops the range and sends the whole file with 200.
    struct Case {
        const char* name;
        Exchange ex;
        // A matching If-None-Match means 304 for GET but 412 for POST. The 304 carries
        // Last-Modified when there is no ETag, and leaves it out when the ETag is sent.
        int status;
        // Compared exactly, so error rows spell out the message text, and 304 and HEAD rows expect
        // an empty string.
        std::string body;
        Fields expect;  // sent headers; an empty value means "absent"
    } cases[] = {
        {"whole", {}, 200, data,
         {{"Content-Length", "100"}, {"Accept-Ranges", "bytes"}, {"Last-Modified", kModDate},
          {"Content-Type", "text/plain; charset=utf-8"}}},
        {"single range", {.request = {{"Range", "bytes=0-9"}}}, 206, data.substr(0, 10),
         {{"Content-Range", "bytes 0-9/100"}, {"Content-Length", "10"}}},
        {"suffix", {.request = {{"Range", "bytes=-5"}}}, 206, data.substr(95),
         {{"Content-Range", "bytes 95-99/100"}}},
        {"suffix longer than the file", {.request = {{"Range", "bytes=-500"}}}, 206, data,
         {{"Content-Range", "bytes 0-99/100"}}},
        {"open-ended", {.request = {{"Range", "bytes=90-"}}}, 206, data.substr(90),
         {{"Content-Range", "bytes 90-99/100"}}},
        {"last position clamped", {.request = {{"Range", "bytes=95-200"}}}, 206, data.substr(95),
         {{"Content-Range", "bytes 95-99/100"}}},
        {"huge last position", {.request = {{"Range", "bytes=10-99999999999999999999999"}}}, 206,
         data.substr(10), {{"Content-Range", "bytes 10-99/100"}}},
        {"unit and spaces tolerated", {.request = {{"Range", "Bytes= 1-2 ,"}}}, 206, data.substr(1, 2), {}},
        {"first past the end", {.request = {{"Range", "bytes=100-"}}}, 416, "range not satisfiable",
         {{"Content-Range", "bytes */100"}, {"Last-Modified", kModDate}}},
        {"huge first position", {.request = {{"Range", "bytes=99999999999999999999999-"}}}, 416,
         "range not satisfiable", {{"Content-Range", "bytes */100"}}},
        {"reversed", {.request = {{"Range", "bytes=5-2"}}}, 416, "range not satisfiable", {}},
        {"garbage", {.request = {{"Range", "bytes=abc"}}}, 416, "range not satisfiable", {}},
        {"empty set", {.request = {{"Range", "bytes="}}}, 416, "range not satisfiable", {}},
        {"zero suffix", {.request = {{"Range", "bytes=-0"}}}, 416, "range not satisfiable", {}},
        {"unsatisfiable part dropped", {.request = {{"Range", "bytes=200-300,0-1"}}}, 206, data.substr(0, 2),
         {{"Content-Range", "bytes 0-1/100"}}},
        {"other unit ignored", {.request = {{"Range", "items=0-5"}}}, 200, data, {}},
        {"overlapping ranges coalesced", {.request = {{"Range", "bytes=0-9,5-14,15-19"}}}, 206, data.substr(0, 20),
         {{"Content-Range", "bytes 0-19/100"}}},
        {"range on POST ignored", {.method = "POST", .request = {{"Range", "bytes=0-9"}}}, 200, data, {}},

        {"If-Range date equal", {.request = {{"Range", "bytes=0-9"}, {"If-Range", kModDate}}}, 206,
         data.substr(0, 10), {}},
        {"If-Range date differs", {.request = {{"Range", "bytes=0-9"}, {"If-Range", kEarlier}}}, 200, data, {}},
        {"If-Range strong tag", {.request = {{"Range", "bytes=0-9"}, {"If-Range", "\"v1\""}},
                                 .presetResponse = {{"ETag", "\"v1\""}}},
         206, data.substr(0, 10), {{"ETag", "\"v1\""}}},
        {"If-Range other tag", {.request = {{"Range", "bytes=0-9"}, {"If-Range", "\"v2\""}},
                                .presetResponse = {{"ETag", "\"v1\""}}},
         200, data, {}},
        {"If-Range weak tag never matches", {.request = {{"Range", "bytes=0-9"}, {"If-Range", "W/\"v1\""}},
                                             .presetResponse = {{"ETag", "W/\"v1\""}}},
         200, data, {}},

        {"If-None-Match hit", {.request = {{"If-None-Match", "\"x\", \"v1\""}}, .presetResponse = {{"ETag", "\"v1\""}}},
         304, "", {{"Content-Type", ""}, {"Content-Length", ""}, {"ETag", "\"v1\""}, {"Last-Modified", ""}}},
        {"If-None-Match weak hit", {.request = {{"If-None-Match", "W/\"v1\""}}, .presetResponse = {{"ETag", "\"v1\""}}},
         304, "", {}},
        {"If-None-Match star", {.request = {{"If-None-Match", "*"}}}, 304, "", {}},
        {"If-None-Match miss", {.request = {{"If-None-Match", "\"v2\""}}, .presetResponse = {{"ETag", "\"v1\""}}},
         200, data, {}},
        {"If-None-Match hit on POST", {.method = "POST", .request = {{"If-None-Match", "\"v1\""}},
                                       .presetResponse = {{"ETag", "\"v1\""}}},
         412, "precondition failed", {}},
        {"If-None-Match miss overrides If-Modified-Since",
         {.request = {{"If-None-Match", "\"v2\""}, {"If-Modified-Since", kModDate}}, .presetResponse = {{"ETag", "\"v1\""}}},
         200, data, {}},

        {"If-Match miss", {.request = {{"If-Match", "\"v2\""}}, .presetResponse = {{"ETag", "\"v1\""}}}, 412,
         "precondition failed", {{"Content-Type", "text/plain; charset=utf-8"}}},
        {"If-Match hit", {.request = {{"If-Match", "\"v2\", \"v1\""}}, .presetResponse = {{"ETag", "\"v1\""}}}, 200,
         data, {}},
        {"If-Match weak never matches", {.request = {{"If-Match", "W/\"v1\""}}, .presetResponse = {{"ETag", "W/\"v1\""}}},
         412, "precondition failed", {}},
        {"If-Match without a tag", {.request = {{"If-Match", "\"v1\""}}}, 412, "precondition failed", {}},
        {"If-Match star", {.request = {{"If-Match", "*"}}}, 200, data, {}},
        {"If-Match hit overrides If-Unmodified-Since",
         {.request = {{"If-Match", "\"v1\""}, {"If-Unmodified-Since", kEarlier}}, .presetResponse = {{"ETag", "\"v1\""}}},
         200, data, {}},

        {"If-Modified-Since equal", {.request = {{"If-Modified-Since", kModDate}}}, 304, "",
         {{"Last-Modified", kModDate}, {"Content-Length", ""}}},
        {"If-Modified-Since later", {.request = {{"If-Modified-Since", kLater}}}, 304, "", {}},
        {"If-Modified-Since earlier", {.request = {{"If-Modified-Since", kEarlier}}}, 200, data, {}},
        {"If-Modified-Since RFC 850", {.request = {{"If-Modified-Since", "Sunday, 06-Nov-94 08:49:37 GMT"}}}, 304, "",
         {}},
        {"If-Modified-Since asctime", {.request = {{"If-Modified-Since", "Sun Nov  6 08:49:37 1994"}}}, 304, "", {}},
        {"If-Modified-Since garbage", {.request = {{"If-Modified-Since", "yesterday"}}}, 200, data, {}},
        {"If-Unmodified-Since earlier", {.request = {{"If-Unmodified-Since", kEarlier}}}, 412,
         "precondition failed", {}},
        {"If-Unmodified-Since equal", {.request = {{"If-Unmodified-Since", kModDate}}}, 200, data, {}},
        {"precondition before range", {.request = {{"Range", "bytes=0-9"}, {"If-Unmodified-Since", kEarlier}}}, 412,
         "precondition failed", {{"Content-Range", ""}}},

        {"HEAD", {.method = "HEAD"}, 200, "", {{"Content-Length", "100"}, {"Accept-Ranges", "bytes"}}},
        {"HEAD with range", {.method = "HEAD", .request = {{"Range", "bytes=0-9"}}}, 206, "",
         {{"Content-Range", "bytes 0-9/100"}, {"Content-Length", "10"}}},
        {"caller's media type kept", {.presetResponse = {{"Content-Type", "video/mp4"}}}, 200, data,
         {{"Content-Type", "video/mp4"}}},
        {"error answers drop the download headers",
         {.request = {{"Range", "bytes=500-"}},
          .presetResponse = {{"Content-Disposition", "attachment; filename=\"a.txt\""}}},
         416, "range not satisfiable", {{"Content-Disposition", ""}}},
    };
    // The rows are independent, since serve builds a new request and writer for each. The trace
    // adds the row's name to any failure below, which would otherwise show just the values.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = serve(c.ex, content);
        EXPECT_EQ(w.status, c.status);
        EXPECT_EQ(w.body, c.body);
        for (const auto& [k, v] : c.expect) {
            if (v.empty()) {
                // Absence is checked on the sent headers, because comparing a value with an empty
                // string could not tell a missing field from an empty one.
                EXPECT_FALSE(w.sent.Has(k)) << k;
            } else {
                EXPECT_EQ(w.Get(k), v) << k;
            }
        }
        // These two are exempt because their length does not describe bytes sent: a 304 carries no
        // Content-Length, and HEAD announces 100 while its body stays empty. For the others a
        // wrong length would make a client misread the next answer on the connection.
        if (c.status != 304 && c.ex.method != "HEAD") {
            EXPECT_EQ(w.Get("Content-Length"), std::to_string(w.count)) << "declared length";
        }
    }
}

// The three ranges neither overlap nor touch, so they stay separate: 50-54, 0-4, and the suffix
// -3, which becomes 97-99. The blank after the first comma must be tolerated.
TEST(ServeContent, MultipleRangesAsMultipart) {
    const std::string data = pattern(100);
    TempFile file(data);
    auto w = serve({.request = {{"Range", "bytes=50-54, 0-4,-3"}}}, http::FileContent(file.fd(), data.size()));
    EXPECT_EQ(w.status, 206);
    // The declared length has to cover the delimiters and part heads as well as the 13 bytes of
    // data.
    EXPECT_EQ(w.Get("Content-Length"), std::to_string(w.body.size()));
    // With several parts the position belongs to each part's own head, so the outer head must not
    // claim one.
    EXPECT_FALSE(w.sent.Has("Content-Range"));
    const std::vector<Part> parts = parseMultipart(w);
    // Fatal, because the loop below uses the part index on an array of three expected entries.
    ASSERT_EQ(parts.size(), 3u);
    // The order asked for is kept when nothing overlaps.
    const std::pair<const char*, std::string> want[] = {
        {"bytes 50-54/100", data.substr(50, 5)},
        {"bytes 0-4/100", data.substr(0, 5)},
        {"bytes 97-99/100", data.substr(97)},
    };
    for (std::size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(parts[i].data, want[i].second);
        // Fields is an ordered list, so this comparison fixes the order of the part headers and
        // rules out additional ones.
        const Fields expected = {{"Content-Type", "text/plain; charset=utf-8"}, {"Content-Range", want[i].first}};
        EXPECT_EQ(parts[i].headers, expected);
    }

    // A second answer gets a boundary of its own.
    auto again = serve({.request = {{"Range", "bytes=0-0,2-2"}}}, http::FileContent(file.fd(), data.size()));
    // The media type prefix is the same in both answers, so a difference can come only from the
    // boundary. The ranges 0-0 and 2-2 leave byte 1 out on purpose: touching ranges would merge
    // and there would be no multipart body.
    EXPECT_NE(again.Get("Content-Type"), w.Get("Content-Type"));
    EXPECT_EQ(parseMultipart(again).size(), 2u);
}

// Three request shapes that could multiply work or output: many copies of one range, too many
// small ranges, and a large but accepted number of them.
TEST(ServeContent, HostileRangeHeadersStayCheap) {
    const std::string data = pattern(1000);
    TempFile file(data);
    http::FileContent content(file.fd(), data.size());

    // 200 copies of the whole file would be 200 KB from a 1 KB file.
    std::string same = "bytes=0-";
    for (int i = 0; i < 199; ++i) same += ",0-";
    auto w = serve({.request = {{"Range", same}}}, content);
    // All 200 ranges merge into 0-999, so the body is the file once, without multipart framing,
    // and the status is still 206.
    EXPECT_EQ(w.status, 206);
    EXPECT_EQ(w.body, data);

    // Many tiny ranges: above the limit the header is ignored.
    std::string many = "bytes=";
    // Even positions 0, 2, up to 798 leave a one-byte gap between neighbours, so nothing merges
    // and the count stays at 400. All of them lie inside the 1000 bytes, so the 200 below is due
    // to their number and not to their positions. The trailing comma leaves an empty list element,
    // which is allowed.
    for (int i = 0; i < 400; ++i) many += std::to_string(i * 2) + "-" + std::to_string(i * 2) + ",";
    w = serve({.request = {{"Range", many}}}, content);
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.body, data);

    // Within the limit every part is served, and the body stays bounded.
    std::string some = "bytes=";
    for (int i = 0; i < 100; ++i) some += std::to_string(i * 2) + "-" + std::to_string(i * 2) + ",";
    w = serve({.request = {{"Range", some}}}, content);
    EXPECT_EQ(w.status, 206);
    // Positions 0 to 198 give 100 one-byte parts. The tests pin the limit only loosely: 100
    // separate ranges are served and 400 are not.
    EXPECT_EQ(parseMultipart(w).size(), 100u);
}

// Covers the two degenerate inputs, a content of length zero and a modification time of 0.
TEST(ServeContent, EmptyAndUnknownTime) {
    http::MemoryContent empty("");
    auto w = serve({.request = {{"Range", "bytes=0-"}}}, empty, "empty.bin", 0);
    // In an empty file no first position can be satisfied, yet the range is ignored and an
    // ordinary empty 200 is sent instead of a 416.
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.Get("Content-Length"), "0");
    EXPECT_EQ(w.Get("Content-Type"), "application/octet-stream");
    // No modification time: no Last-Modified, and date conditions do not apply.
    EXPECT_FALSE(w.sent.Has("Last-Modified"));
    // Taken literally, time 0 is older than kModDate and would give a 304. The full answer shows
    // that 0 is treated as unknown.
    w = serve({.request = {{"If-Modified-Since", kModDate}}}, http::MemoryContent("x"), "x.js", 0);
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.body, "x");
    EXPECT_EQ(w.Get("Content-Type"), "text/javascript; charset=utf-8");
}

// The exchange is built by hand because failAfter must be set before ServeContent runs, which
// serve offers no way to do.
TEST(ServeContent, BrokenConnectionEndsQuietly) {
    const std::string data = pattern(100);
    TempFile file(data);
    http::Request req;
    req.method = "GET";
    req.headers.Set("Range", "bytes=0-9,20-29,40-49");
    support::MemoryWriter w;
    w.failAfter = 60;
    http::Context c(req, w);
    http::ServeContent(c, "a.txt", util::Time{.unixSeconds = kModTime}, http::FileContent(file.fd(), data.size()));
    // The declared length can no longer be met once a write has failed, so the connection must not
    // carry another answer.
    EXPECT_TRUE(w.closeAfter);
    // A complete body would be larger than this: the fields of the three part heads take 217 bytes
    // (41 for each type line, then 30, 32 and 32 for the ranges) and the data 30 more. A count
    // below 200 therefore proves that writing stopped early.
    EXPECT_LT(w.count, 200u);
}

// Over a real connection, from a file (sendfile for the parts) and from
// memory (queued without a copy): the declared lengths exact enough that the
// next answer on the same connection still parses.
TEST(ServeContent, OverLoopbackKeepAlive) {
    const std::string data = pattern(300000);
    TempFile file(data);
    for (bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "from memory" : "from a file");
        // Port 0 lets the system pick a free port, which Start returns. The handler captures by
        // reference, so data, file and inMemory must live until the server has stopped.
        http::Server server({.address = "127.0.0.1:0"}, [&](http::Request& req, http::ResponseWriter& w) {
            http::Context c(req, w);
            if (inMemory) {
                http::ServeContent(c, "big.bin", util::Time{.unixSeconds = kModTime}, http::MemoryContent(data));
            } else {
                http::ServeContent(c, "big.bin", util::Time{.unixSeconds = kModTime}, http::FileContent(file.fd(), data.size()));
            }
        });
        auto port = server.Start();
        ASSERT_TRUE(port) << port.error().text;

        CURL* curl = curl_easy_init();
        ASSERT_NE(curl, nullptr);
        std::string body;
        curl_easy_setopt(curl, CURLOPT_URL, ("http://127.0.0.1:" + std::to_string(*port) + "/big.bin").c_str());
        // curl_easy_setopt is variadic and cannot convert a lambda by itself; the unary plus turns
        // it into a plain function pointer. The callback must return the full byte count, since
        // curl treats any other value as a write error.
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* p, size_t size, size_t n, void* out) {
            static_cast<std::string*>(out)->append(p, size * n);
            return size * n;
        });
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        // The order matters because all steps share one connection: a wrong length or a stray HEAD
        // body would spoil the parsing of the step that follows. The last step exists to check the
        // whole-file answer before it.
        struct Step {
            const char* range;  // nullptr: none
            bool head;
            long status;
            std::string want;  // empty: checked by size
        } steps[] = {
            {"1000-1999,200000-200099", false, 206, ""},
            {"299990-", false, 206, data.substr(299990)},
            {nullptr, true, 200, ""},
            {nullptr, false, 200, data},
            {"7-7", false, 206, data.substr(7, 1)},
        };
        for (const Step& st : steps) {
            body.clear();
            // Options persist on the handle, so a null range is what clears the one set by an
            // earlier step.
            curl_easy_setopt(curl, CURLOPT_RANGE, st.range);
            curl_easy_setopt(curl, CURLOPT_NOBODY, st.head ? 1L : 0L);
            // After the HEAD step the handle has to be switched back to GET explicitly; clearing
            // NOBODY alone is not relied on.
            if (!st.head) curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            ASSERT_EQ(curl_easy_perform(curl), CURLE_OK) << (st.range ? st.range : "whole");
            long status = 0;
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            EXPECT_EQ(status, st.status);
            if (!st.want.empty()) {
                EXPECT_EQ(body, st.want);
            }
            if (st.head) {
                EXPECT_TRUE(body.empty());
            }
            if (st.status == 206 && st.want.empty()) {
                EXPECT_NE(body.find(data.substr(1000, 1000)), std::string::npos);
                EXPECT_NE(body.find(data.substr(200000, 100)), std::string::npos);
                // The two ranges hold 1000 + 100 = 1100 bytes, which leaves under 400 for
                // delimiters and part heads and rules out the 300000-byte file.
                EXPECT_LT(body.size(), 1500u);
            }
        }
        long connects = -1;
        curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
        // This curl counter covers the latest transfer alone, so 0 means the last step opened no
        // new connection. The initial -1 makes the check fail if curl writes nothing.
        EXPECT_EQ(connects, 0) << "the connection was not kept";
        // The client side is closed first, so the kept connection is not left open by curl when
        // the server is told to stop.
        curl_easy_cleanup(curl);
        server.Stop();
    }
}

TEST(HTTPDate, FormatAndParse) {
    EXPECT_EQ(http::FormatHTTPDate(kModTime), kModDate);
    EXPECT_EQ(http::FormatHTTPDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    // The year 2000 is divisible by 400 and so has a leap day, unlike other century years such as
    // 1900.
    EXPECT_EQ(http::FormatHTTPDate(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
    // Day 2932897 after the epoch is the first with a five-digit year. The LL suffix keeps the
    // product, about 2.5e11, out of 32-bit arithmetic.
    EXPECT_EQ(http::FormatHTTPDate(2932897LL * 86400 + 1), "Sat, 01 Jan 10000 00:00:01 GMT");
    // The widest years a count of seconds can reach still fit the text.
    for (std::int64_t extreme : {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
        const std::string text = http::FormatHTTPDate(extreme);
        EXPECT_TRUE(text.ends_with(" GMT")) << text;
        // The string and the fixed-text formatter must agree at both ends of the range, where the
        // year is longest and, for the minimum, negative.
        EXPECT_EQ(http::FormatHTTPDateText(extreme).view(), text);
    }

    // The three accepted spellings give the same second. Two-digit years are resolved to a
    // century: 94 becomes 1994 and 00 becomes 2000. A zone other than GMT, an unknown month, a
    // one-digit day in the first form and hour 25 are refused with nullopt and not corrected.
    struct Case {
        const char* text;
        std::optional<std::int64_t> want;
    } cases[] = {
        {kModDate, kModTime},
        {"Sunday, 06-Nov-94 08:49:37 GMT", kModTime},
        {"Sun Nov  6 08:49:37 1994", kModTime},
        {"Tuesday, 29-Feb-00 00:00:00 GMT", 951782400},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 25:49:37 GMT", std::nullopt},
        {"", std::nullopt},
        {"784111777", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(http::ParseHTTPDate(c.text), c.want) << c.text;
}

// The leading dot is optional and case is ignored. An empty, bare-dot, unknown or overlong
// extension falls back to the generic binary type, so callers get a usable value without checking
// first.
TEST(Mime, ByExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"html", "text/html; charset=utf-8"},
        {".HTML", "text/html; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".mp4", "video/mp4"},
        {".woff2", "font/woff2"},
        {".ico", "image/x-icon"},
        {".svg", "image/svg+xml"},
        {".unknownext", "application/octet-stream"},
        {"", "application/octet-stream"},
        {".", "application/octet-stream"},
        {".averyveryverylongextension", "application/octet-stream"},
    };
    for (const auto& [ext, type] : cases) EXPECT_EQ(http::MimeTypeByExtension(ext), type) << ext;

    EXPECT_EQ(http::FileExtension("archive.tar.gz"), ".gz");
    // The dot belongs to a directory name, so the search must not reach back past the last slash.
    // In the next check the leading dot does count, and the whole name is returned.
    EXPECT_EQ(http::FileExtension("a.b/README"), "");
    EXPECT_EQ(http::FileExtension(".bashrc"), ".bashrc");
}

}  // namespace
}  // namespace pellix
