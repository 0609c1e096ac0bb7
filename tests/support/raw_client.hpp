#pragma once
// A raw HTTP/1.1 client over one loopback TCP connection, for what a library
// client will not send or show: pipelining, bodies in pieces, half-sent
// requests, a reader that stops reading. Not thread-safe.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

namespace pellix::support {


struct RawResponse {
    int status = 0;
    std::string head;
    std::string body;
    bool closed = false;  // the server closed after this answer
    std::string Header(std::string_view name) const {
        std::string key = "\r\n" + std::string(name) + ": ";
        auto pos = head.find(key);
        if (pos == std::string::npos) return {};
        auto start = pos + key.size();
        return head.substr(start, head.find("\r\n", start) - start);
    }
};

class RawClient {
public:
    // receiveBuffer: a small one makes a reader that stops reading fill
    // the server's side quickly.
    explicit RawClient(std::uint16_t port, int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        timeval tv{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawClient() { Close(); }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool Connected() const { return connected_; }
    int Fd() const { return fd_; }

    bool Send(std::string_view data) {
        while (!data.empty()) {
            ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // One answer; a body is expected unless headOnly.
    RawResponse Read(bool headOnly = false) {
        RawResponse r;
        std::size_t end;
        while ((end = buf_.find("\r\n\r\n")) == std::string::npos) {
            if (!fill()) {
                r.closed = true;
                return r;
            }
        }
        r.head = buf_.substr(0, end + 2);
        buf_.erase(0, end + 4);
        r.status = std::stoi(r.head.substr(9, 3));
        r.closed = r.Header("Connection") == "close";
        if (headOnly || r.status < 200 || r.status == 204 || r.status == 304) return r;
        if (r.Header("Transfer-Encoding") == "chunked") {
            for (;;) {
                std::size_t eol;
                while ((eol = buf_.find("\r\n")) == std::string::npos) {
                    if (!fill()) return r;
                }
                std::size_t size = std::stoul(buf_.substr(0, eol), nullptr, 16);
                while (buf_.size() < eol + 2 + size + 2) {
                    if (!fill()) return r;
                }
                r.body.append(buf_, eol + 2, size);
                buf_.erase(0, eol + 2 + size + 2);
                if (size == 0) return r;
            }
        }
        std::string cl = r.Header("Content-Length");
        if (!cl.empty()) {
            std::size_t want = std::stoul(cl);
            while (buf_.size() < want) {
                if (!fill()) break;
            }
            r.body = buf_.substr(0, want);
            buf_.erase(0, std::min(want, buf_.size()));
            return r;
        }
        while (fill()) {
        }
        r.body = std::move(buf_);
        buf_.clear();
        r.closed = true;
        return r;
    }

    // Reads and drops up to n bytes of what follows; the count read.
    std::size_t Skip(std::size_t n) {
        std::size_t got = std::min(n, buf_.size());
        buf_.erase(0, got);
        while (got < n) {
            char tmp[65536];
            ssize_t k = ::recv(fd_, tmp, std::min(sizeof tmp, n - got), 0);
            if (k <= 0) break;
            got += static_cast<std::size_t>(k);
        }
        return got;
    }

    // True when the server closed the connection (reads hit the end).
    bool SeesClose() {
        while (fill()) {
        }
        return eof_;
    }

private:
    bool fill() {
        char tmp[65536];
        ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
        if (n <= 0) {
            eof_ = n == 0 || errno == ECONNRESET;
            return false;
        }
        buf_.append(tmp, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
    bool eof_ = false;
    std::string buf_;
};

}  // namespace pellix::support
