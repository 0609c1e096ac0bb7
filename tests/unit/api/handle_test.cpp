// The shape every JSON endpoint shares: decoding failures are 400, failures
// of the work 500 (or the code the work chose), success code 0 with data.

#include <gtest/gtest.h>

#include "api/handle.hpp"
#include "msg/admin.hpp"
#include "msg/file_req.hpp"
#include "msg/fileinfo.hpp"
#include "support/memory_http.hpp"

namespace pellix::api {
namespace {

// A POST of body with the given Content-Type.
struct Exchange : support::MemoryExchange {
    // The Content-Type is a parameter because Handle can be told to choose its decoder by it.
    explicit Exchange(std::string body, std::string_view contentType = "application/json")
        : MemoryExchange("POST", "/", std::move(body)) {
        request.headers.Set("Content-Type", contentType);
    }
    http::Context& Ctx() { return ctx; }
    // The envelope answered, which always comes with HTTP 200.
    util::Json Envelope() {
        // The checks here are EXPECT and not ASSERT, since ASSERT cannot be used in a function
        // that returns a value. A body that does not parse is recorded as a failure and gives a
        // null Json, so the caller can go on.
        EXPECT_EQ(writer.status, 200);
        auto j = util::ParseJson(writer.body);
        EXPECT_TRUE(j.has_value()) << writer.body;
        return j ? *j : util::Json();
    }
    // The base class is constructed first, so request and writer already exist when the context is
    // bound to them.
    http::Context ctx{request, writer};
};

TEST(Handle, AnswersEachOutcomeWithItsEnvelope) {
    struct Case {
        const char* name;
        std::string body;
        // Left empty in the rows whose body must fail to decode. Calling an empty std::function
        // throws, so such a row could not pass unnoticed if the work were run.
        std::function<Outcome(msg::SubdirReq&)> work;
        std::int64_t code;
        std::string msg;
        util::Json data;
    };
    const Case cases[] = {
        {"success carries the data", R"({"rpath":"/a"})",
         [](msg::SubdirReq& r) { return ToOutcome(Result<std::string>(r.Rpath)); }, 0, "success", "/a"},
        {"no data is null", R"({"rpath":"/a"})", [](msg::SubdirReq&) { return ToOutcome(Result<void>()); }, 0,
         "success", nullptr},
        {"failed work is 500 with its text", R"({"rpath":"/a"})",
         [](msg::SubdirReq&) { return ToOutcome(Result<int>(Fail("record not found"))); }, 500,
         "record not found", nullptr},
        {"a chosen code", R"({"rpath":"/a"})",
         [](msg::SubdirReq&) -> Outcome { return Refuse(403, Error{"errAccessPwd"}); }, 403, "errAccessPwd",
         nullptr},
        {"body not JSON", "{", nullptr, 400, "", nullptr},
        {"body not an object", "[1]", nullptr, 400, "", nullptr},
        {"broken rule", R"({"rpath":""})", nullptr, 400, "", nullptr},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Exchange ex(tc.body);
        // Set inside the wrapper before the row's own work is called, so it shows whether Handle
        // got as far as the work even when that work fails.
        bool ran = false;
        Handle<msg::SubdirReq>(ex.Ctx(), [&](msg::SubdirReq& r) {
            ran = true;
            return tc.work(r);
        });
        const util::Json env = ex.Envelope();
        EXPECT_EQ(env["code"], tc.code);
        // An empty msg in a row means the text is not compared, which leaves the wording of the
        // decoding errors open.
        if (!tc.msg.empty()) {
            EXPECT_EQ(env["msg"], tc.msg);
        }
        EXPECT_EQ(env["data"], tc.data);
        // In this table 400 is used only for decoding failures, so the code tells whether the work
        // should have run. It must have run for 500 and 403 as well as for 0.
        EXPECT_EQ(ran, tc.code != 400) << "the work must not run on a request that failed to decode";
        EXPECT_EQ(ex.writer.Get("Content-Type"), "application/json; charset=utf-8");
    }
}

TEST(Handle, PayloadsTakeTheirJsonForms) {
    // std::map keeps its keys sorted, so global_sign comes out before site_title although it was
    // given second.
    EXPECT_EQ(ToData(std::map<std::string, std::string>{{"site_title", "T"}, {"global_sign", "true"}}).dump(),
              R"({"global_sign":"true","site_title":"T"})");
    // An absent list becomes null while an empty one becomes [], so a client can tell the two
    // apart.
    EXPECT_EQ(ToData(std::optional<std::vector<msg::FileInfo>>{}), nullptr);
    EXPECT_EQ(ToData(std::vector<std::string>{}), util::Json::array());
    // The third member of the preference, 1 here, does not appear in the output.
    EXPECT_EQ(ToData(std::vector<model::Preference>{{"k", "v", 1}}).dump(), R"([{"key":"k","value":"v"}])");
}

// A listing is written straight to JSON text; the answer's bytes are still
// those of the envelope built as a Json value.
TEST(Handle, WrittenPayloadsGoOutAsTheirDumpedEnvelope) {
    // The first entry's name holds quotes, which need escaping, and the byte 0xff, which is never
    // valid UTF-8. Both writers must treat them alike.
    auto entries = std::make_shared<std::vector<msg::FileInfo>>(2);
    (*entries)[0].Name = "a \"b\" \xff";
    (*entries)[0].FileId = "hidden";
    (*entries)[1].IsFolder = true;
    const msg::ListFileResp resp{entries, "top", ""};

    Exchange ex(R"({"rpath":"/a"})");
    Handle<msg::SubdirReq>(ex.Ctx(), [&](msg::SubdirReq&) { return ToOutcome(Result<msg::ListFileResp>(resp)); });
    // The expected text takes the slow way, building the whole envelope as a Json value and
    // dumping it, and the answer must match it byte for byte.
    EXPECT_EQ(ex.writer.body, util::DumpJson(msg::ToJson(msg::Resp{0, "success", msg::ToJson(resp)})));
    // The entry was given the id "hidden", yet the listing shows an empty one.
    EXPECT_EQ(ex.Envelope()["data"]["list"][0]["file_id"], "");
}

// A listing of many parts is streamed (no Content-Length, the server frames
// it) and still gives the dumped envelope's bytes; one part keeps its length.
TEST(Handle, LargeListingsAreStreamed) {
    // Three entries give a short answer that keeps its length, and 2000 are meant to give one long
    // enough to be streamed.
    for (std::size_t count : {std::size_t{3}, std::size_t{2000}}) {
        SCOPED_TRACE(count);
        auto entries = std::make_shared<std::vector<msg::FileInfo>>(count);
        for (std::size_t i = 0; i < count; ++i) (*entries)[i].Name = "entry number " + std::to_string(i);
        const msg::ListFileResp resp{entries, "", "readme"};

        Exchange ex(R"({"rpath":"/a"})");
        Handle<msg::SubdirReq>(ex.Ctx(), [&](msg::SubdirReq&) { return ToOutcome(Result<msg::ListFileResp>(resp)); });
        // Serves twice: as the expected body and as the size that decides below which framing to
        // expect.
        const std::string whole = util::DumpJson(msg::ToJson(msg::Resp{0, "success", msg::ToJson(resp)}));
        EXPECT_EQ(ex.writer.body, whole);
        EXPECT_EQ(ex.writer.sent.Get("Content-Type"), "application/json; charset=utf-8");
        // The limit is 65536 bytes of envelope text, not a number of entries.
        if (whole.size() > 64 * 1024) {
            EXPECT_FALSE(ex.writer.sent.Has("Content-Length"));
        } else {
            EXPECT_EQ(ex.writer.sent.Get("Content-Length"), std::to_string(whole.size()));
        }
    }
}

// listUser and enableUser are also reached by plain HTML forms.
TEST(Handle, DecodesByContentType) {
    // Form values are text and are converted, so pagesize=7 gives 7 and "many" is refused. JSON
    // must already have the right type, so "10" in quotes is refused. JSON keys match in any case,
    // as Query and PAGESIZE show.
    struct Case {
        const char* contentType;
        std::string body;
        std::int64_t code;
        std::string query;
        std::int64_t pagesize;
    };
    const Case cases[] = {
        {"application/json", R"({"query":"ad","pagenum":1,"pagesize":10})", 0, "ad", 10},
        {"application/json; charset=utf-8", R"({"Query":"ad","PAGESIZE":3})", 0, "ad", 3},
        {"application/x-www-form-urlencoded", "query=ad&pagenum=1&pagesize=7", 0, "ad", 7},
        {"multipart/form-data; boundary=XX",
         "--XX\r\nContent-Disposition: form-data; name=\"query\"\r\n\r\nad\r\n"
         "--XX\r\nContent-Disposition: form-data; name=\"pagesize\"\r\n\r\n5\r\n--XX--\r\n",
         0, "ad", 5},
        {"application/x-www-form-urlencoded", "pagesize=many", 400, "", 0},
        {"application/json", R"({"pagesize":"10"})", 400, "", 0},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.body);
        Exchange ex(tc.body, tc.contentType);
        // Takes a copy of the decoded request, so it can be checked after Handle has returned.
        msg::ListUserReq seen;
        // The work returns a plain Result here instead of an Outcome, and Handle accepts that too.
        Handle<msg::ListUserReq, Decoding::ByContentType>(ex.Ctx(), [&](msg::ListUserReq& r) {
            seen = r;
            return Result<void>();
        });
        EXPECT_EQ(ex.Envelope()["code"], tc.code);
        // A refused request never reaches the work, so seen would still hold its defaults and only
        // the code is worth checking.
        if (tc.code == 0) {
            EXPECT_EQ(seen.Query, tc.query);
            EXPECT_EQ(seen.Pagesize, tc.pagesize);
        }
    }
}

}  // namespace
}  // namespace pellix::api
