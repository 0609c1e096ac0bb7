/*
 * Sends replies through an in-memory exchange and compares the answer byte for byte, so member
 * order and escaping count as well as values. RespError, RespSuccess and WriteResp all end in the
 * same code, msg, data envelope, whether the data is a Json value or written as text by a
 * callback.
 */
#include "msg/envelope.hpp"

#include <gtest/gtest.h>

#include "support/memory_http.hpp"

namespace pellix::msg {
namespace {

TEST(Envelope, ErrorsAndSuccessAreStatus200JsonWithFixedMemberOrder) {
    // The expected text shows what escaping does: quotes and line breaks get a backslash, and the
    // invalid byte \xff becomes EF BF BD, the UTF-8 form of U+FFFD.
    struct Case {
        const char* name;
        std::function<void(http::Context&)> reply;
        const char* body;
    } cases[] = {
        {"error", [](http::Context& c) { RespError(c, 500, Error{"record not found"}); },
         R"({"code":500,"msg":"record not found","data":null})"},
        {"error text is escaped", [](http::Context& c) { RespError(c, 400, Error{"bad \"x\"\n"}); },
         R"({"code":400,"msg":"bad \"x\"\n","data":null})"},
        {"error text that is not UTF-8", [](http::Context& c) { RespError(c, 403, Error{"dir \xff"}); },
         "{\"code\":403,\"msg\":\"dir \xEF\xBF\xBD\",\"data\":null}"},
        {"success without data", [](http::Context& c) { RespSuccess(c); },
         R"({"code":0,"msg":"success","data":null})"},
        {"success with data",
         [](http::Context& c) {
             // z is set before a and must come out first: members keep the order they were added
             // in, not alphabetical order.
             util::Json d = util::Json::object();
             d["z"] = 1;
             d["a"] = util::Json::array({"x"});
             RespSuccess(c, d);
         },
         R"({"code":0,"msg":"success","data":{"z":1,"a":["x"]}})"},
        {"success written as text",
         [](http::Context& c) {
             WriteResp(c, WriteSuccess([](util::JsonWriter& w) { w.BeginObject().Key("z").Int(1).EndObject(); }));
         },
         R"({"code":0,"msg":"success","data":{"z":1}})"},
        {"any envelope", [](http::Context& c) { WriteResp(c, Resp{401, "errMustLogin", nullptr}); },
         R"({"code":401,"msg":"errMustLogin","data":null})"},
    };
    for (const auto& c : cases) {
        support::MemoryExchange ex("POST", "/x");
        bool nextRan = false;
        // The second handler only records that it ran. The chain is handed over by address, so it
        // stays a named local that outlives Next.
        const http::HandlersChain chain{c.reply, [&](http::Context&) { nextRan = true; }};
        ex.ctx.SetChain(&chain);
        ex.ctx.Next();
        // The HTTP status stays 200 even where the envelope's code is 500 or 401.
        EXPECT_EQ(ex.writer.Status(), 200) << c.name;
        EXPECT_EQ(ex.writer.Header().GetOr("Content-Type"), "application/json; charset=utf-8") << c.name;
        EXPECT_EQ(ex.writer.body, c.body) << c.name;
        EXPECT_TRUE(nextRan) << c.name;  // replying does not stop the chain; the caller returns
    }
}

// A written answer reuses the memory of the last one its thread sent; a
// short answer after a long one carries nothing of it.
TEST(Envelope, WrittenAnswersInTurnAreEachWhole) {
    // The order matters: the long answer has to come first for the shorter ones to show leftovers.
    for (const std::string& data : {std::string(100000, 'x'), std::string("y"), std::string()}) {
        support::MemoryExchange ex("POST", "/x");
        WriteResp(ex.ctx, WriteSuccess([&](util::JsonWriter& w) { w.String(data); }));
        EXPECT_EQ(ex.writer.body, R"({"code":0,"msg":"success","data":")" + data + "\"}");
    }
}

}  // namespace
}  // namespace pellix::msg
