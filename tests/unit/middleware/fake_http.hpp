/*
 * Collects a handler's answer in a string and a few fields instead of sending it, so that a test
 * can inspect status, headers and body afterwards.
 */
#pragma once
// An in-memory answer for driving handler chains without a connection.

#include <string>

#include "http/context.hpp"
#include "http/response.hpp"

namespace pellix::testing {

class RecordingWriter : public http::ResponseWriter {
public:
    int Status() const override { return status_; }
    void SetStatus(int status) override {
        // The status is frozen once the head counts as written, and Write() marks it so by itself:
        // SetStatus(404) after Write("x") leaves 200.
        if (!headWritten_) status_ = status;
    }
    http::Headers& Header() override { return headers_; }
    bool HeadWritten() const override { return headWritten_; }
    std::uint64_t BytesWritten() const override { return body.size(); }
    Result<void> WriteHead() override {
        headWritten_ = true;
        return {};
    }
    Result<void> Write(std::string_view data) override {
        headWritten_ = true;
        body += data;
        return {};
    }
    Result<void> SendFile(int, std::uint64_t, std::uint64_t) override { return Fail("not supported"); }
    Result<void> Flush() override { return {}; }
    void CloseAfterResponse() override {}

    std::string body;

private:
    int status_ = 200;
    bool headWritten_ = false;
    http::Headers headers_;
};

}  // namespace pellix::testing
