/*
 * Serves a request body from a string and gathers the answer into another, so a test can run code
 * on ctx and then look at what it wrote and how much it read. Exchange owns both ends and the
 * request that ties them together.
 */
#pragma once
// One request/answer pair held in memory, for driving msg helpers through a
// real http::Context without a connection.

#include <algorithm>
#include <string>

#include "http/context.hpp"

namespace pellix::msgtest {

class StringBody : public http::BodyReader {
public:
    explicit StringBody(std::string data) : data_(std::move(data)) {}
    // Gives at most what is left and moves pos_ on, so with five bytes and n of 3 the calls return
    // 3, 2 and then 0, which marks the end.
    Result<std::size_t> Read(char* buf, std::size_t n) override {
        const std::size_t k = std::min(n, data_.size() - pos_);
        std::copy_n(data_.data() + pos_, k, buf);
        pos_ += k;
        return k;
    }
    std::size_t Consumed() const { return pos_; }

private:
    std::string data_;
    std::size_t pos_ = 0;
};

class MemoryWriter : public http::ResponseWriter {
public:
    int Status() const override { return status_; }
    // Once the head is written, by WriteHead or by the first Write, a later status is ignored
    // without an error.
    void SetStatus(int status) override {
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
    Result<void> SendFile(int, std::uint64_t, std::uint64_t) override { return Fail("unsupported"); }
    Result<void> Flush() override { return {}; }
    void CloseAfterResponse() override {}

    std::string body;

private:
    int status_ = 200;
    bool headWritten_ = false;
    http::Headers headers_;
};

// A POST (unless told otherwise) with the given Content-Type, body and query.
struct Exchange {
    Exchange(std::string contentType, std::string bodyText, std::string query = "", std::string method = "POST")
        : body(std::move(bodyText)) {
        request.method = std::move(method);
        request.path = "/x";
        request.rawQuery = std::move(query);
        if (!contentType.empty()) request.headers.Set("Content-Type", contentType);
        request.body = &body;
    }
    StringBody body;
    http::Request request;
    MemoryWriter writer;
    // Built from request and writer, so it must stay declared after them: members are initialized
    // in declaration order.
    http::Context ctx{request, writer};
};

}  // namespace pellix::msgtest
