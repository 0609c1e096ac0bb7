#pragma once
// One request and its answer held in memory, for driving handlers, chains
// and the router without a connection. Header-only; the test binary links
// the http module.
//
//   support::MemoryExchange ex("POST", "/file/list?x=1", R"({"path":"/"})");
//   ex.request.headers.Set("Origin", "http://other.example");
//   router.ServeHTTP(ex.request, ex.writer);
//   EXPECT_EQ(ex.writer.status, 204);
//
// Handlers that take a Context can be driven through `ex.ctx`.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/context.hpp"
#include "http/request.hpp"
#include "http/response.hpp"

namespace pellix::support {

class MemoryBody : public http::BodyReader {
public:
    explicit MemoryBody(std::string data = {}) : data_(std::move(data)) {}
    Result<std::size_t> Read(char* buf, std::size_t n) override {
        std::size_t k = std::min(n, data_.size() - pos_);
        std::copy_n(data_.data() + pos_, k, buf);
        pos_ += k;
        return k;
    }
    std::size_t Consumed() const { return pos_; }

private:
    std::string data_;
    std::size_t pos_ = 0;
};

// Records the answer; `sent` holds the headers as they were when the head
// went out, like the wire would.
class MemoryWriter : public http::ResponseWriter {
public:
    int status = 200;
    http::Headers headers;
    http::Headers sent;
    bool headWritten = false;
    std::string body;
    std::uint64_t count = 0;
    bool closeAfter = false;
    bool isHead = false;
    // Bytes accepted before writes fail, like a peer that went away.
    std::optional<std::uint64_t> failAfter;

    int Status() const override { return status; }
    void SetStatus(int s) override {
        if (!headWritten) status = s;
    }
    http::Headers& Header() override { return headers; }
    bool HeadWritten() const override { return headWritten; }
    std::uint64_t BytesWritten() const override { return count; }
    Result<void> WriteHead() override {
        if (!headWritten) sent = headers;
        headWritten = true;
        return {};
    }
    Result<void> Write(std::string_view data) override {
        (void)WriteHead();
        if (failAfter && count + data.size() > *failAfter) return Fail("broken pipe");
        count += data.size();
        if (!isHead) body.append(data);
        return {};
    }
    Result<void> SendFile(int fd, std::uint64_t offset, std::uint64_t length) override {
        std::string buf(length, '\0');
        if (::pread(fd, buf.data(), length, static_cast<off_t>(offset)) != static_cast<ssize_t>(length)) {
            return Fail("short read");
        }
        return Write(buf);
    }
    Result<void> Flush() override { return WriteHead(); }
    void CloseAfterResponse() override { closeAfter = true; }

    // A header of the answer: as sent when the head went out, else as set.
    std::string Get(std::string_view name) const {
        return std::string((headWritten ? sent : headers).GetOr(name));
    }
};

struct MemoryExchange {
    // target is split like the server does: raw path, raw query, decoded path.
    explicit MemoryExchange(std::string method = "GET", std::string target = "/", std::string bodyText = {})
        : body(std::move(bodyText)) {
        request.method = std::move(method);
        request.target = std::move(target);
        std::string_view t = request.target;
        std::size_t q = t.find('?');
        request.rawPath = std::string(t.substr(0, q));
        if (q != std::string_view::npos) request.rawQuery = std::string(t.substr(q + 1));
        request.path = http::PercentDecode(request.rawPath);
        request.remoteAddr = "127.0.0.1:40000";
        request.headers.Set("Host", "localhost:8888");
        request.body = &body;
        writer.isHead = request.method == "HEAD";
    }
    MemoryExchange(const MemoryExchange&) = delete;

    MemoryBody body;
    http::Request request;
    MemoryWriter writer;
    http::Context ctx{request, writer};
};

}  // namespace pellix::support
