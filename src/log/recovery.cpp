#include <exception>
#include <string>
#include <system_error>

#include <boost/stacktrace.hpp>

#include "http/response.hpp"
#include "log/log.hpp"
#include "log/middleware.hpp"
#include "util/ascii.hpp"

namespace pellix::log {
namespace {

// A peer that went away mid-answer is not a fault of ours: no stack, no 500.
bool isBrokenConnection(const http::NetworkError& e) {
    if (e.code == std::errc::broken_pipe || e.code == std::errc::connection_reset) return true;
    const std::string text = util::AsciiLowered(e.what());
    return text.find("broken pipe") != std::string::npos ||
           text.find("connection reset by peer") != std::string::npos;
}

// The failure value in flight, as the "error" field shows it.
util::Json currentFailure() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (const std::string& s) {
        return s;
    } catch (const char* s) {
        return s ? util::Json(s) : util::Json(nullptr);
    } catch (...) {
        return "unknown failure";
    }
}

void answerFailure(http::Context& ctx) {
    http::ResponseWriter& w = ctx.writer;
    if (w.HeadWritten()) {
        // Part of another answer is already out; the client can only learn
        // of the failure from a cut connection.
        w.CloseAfterResponse();
        return;
    }
    w.SetStatus(500);
    // A length the handler may have set described a body that never comes.
    w.Header().Set("Content-Length", "0");
    if (!w.WriteHead()) w.CloseAfterResponse();
}

// The stack is taken where the failure is caught: the throwing frames are
// gone by then, but the trace still shows which chain was running.
void recoverPanic(http::Context& ctx, bool withStack, util::Json error) {
    Fields fields{{"error", std::move(error)}, {"request", ctx.request.DumpHead(false)}};
    if (withStack) fields.emplace_back("stack", boost::stacktrace::to_string(boost::stacktrace::stacktrace()));
    FieldError("[Recovery from panic]", fields);
    answerFailure(ctx);
    ctx.Abort();
}

}  // namespace

http::HandlerFunc RequestRecovery(bool withStack) {
    return [withStack](http::Context& ctx) {
        try {
            ctx.Next();
        } catch (const http::NetworkError& e) {
            if (!isBrokenConnection(e)) {
                recoverPanic(ctx, withStack, e.what());
                return;
            }
            FieldError(ctx.request.path, {{"error", e.what()}, {"request", ctx.request.DumpHead(false)}});
            ctx.writer.CloseAfterResponse();
            ctx.Abort();
        } catch (...) {
            recoverPanic(ctx, withStack, currentFailure());
        }
    };
}

}  // namespace pellix::log
