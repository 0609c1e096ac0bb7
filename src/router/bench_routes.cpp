/*
 * Registers an upload route that receives the whole body, drops it and answers with a status
 * alone.
 */
#include "router/bench_routes.hpp"

#include <memory>

namespace pellix::router {

namespace {

class DiscardSink final : public http::BodySink {
public:
    Result<void> Write(std::string_view) override { return {}; }
};

}  // namespace

void AddBenchRoutes(http::Router& r) {
    r.POST("/bench/upload", {[](http::Context& c) {
               http::Request& req = c.request;
               http::ResponseWriter& w = c.writer;
               // The callback may run after the handler has returned, so it keeps the request and
               // writer, not c.
               c.request.ReceiveBody(std::make_shared<DiscardSink>(), [&req, &w](Result<void> received) {
                   http::Context done(req, w);
                   done.Status(received ? 204 : 400);
               });
           }});
}

}  // namespace pellix::router
