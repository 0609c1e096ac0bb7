#pragma once
// Beast's http::read_some and async_read_some for the HeadParser: the same
// loop (parse what the buffer holds, read when the parser needs more, the
// peer's end of stream as Beast reports it), but through HeadParser::Put,
// so that its bounds hold between two reads and not only once a piece is
// whole. Stateless; the stream, buffer and parser belong to one connection
// and are used by one operation at a time.

#include <algorithm>
#include <cstddef>
#include <utility>

#include <boost/asio/compose.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/http/error.hpp>

#include "http/head.hpp"

namespace pellix::http {

namespace parser_read_detail {

// Room for the next read: what the buffer has free, at least 512 bytes and
// at most 64 KiB, as Beast's read_size gives it.
template <class Buffer>
std::size_t NextRoom(const Buffer& b) {
    const std::size_t free = b.capacity() - b.size();
    const std::size_t allowed = std::min<std::size_t>(65536, b.max_size() - b.size());
    return std::min<std::size_t>(std::max<std::size_t>(512, free), allowed);
}

// After a read that ended in ec: the peer's clean end completes a body that
// runs to the end of the stream, and is end_of_stream otherwise.
inline void OnReadEnd(HeadParser& p, boost::system::error_code& ec) {
    if (ec != boost::asio::error::eof) return;
    if (p.got_some()) {
        ec = {};
        p.put_eof(ec);
    } else {
        ec = boost::beast::http::error::end_of_stream;
    }
}

template <class Stream, class Buffer>
class ReadSomeOp {
public:
    ReadSomeOp(Stream& s, Buffer& b, HeadParser& p) : s_(s), b_(b), p_(p) {}

    template <class Self>
    void operator()(Self& self) {
        if (b_.size() > 0 && parse()) return finishSoon(self);
        read(self);
    }

    template <class Self>
    void operator()(Self& self, boost::system::error_code ec, std::size_t n) {
        if (posted_) return self.complete(ec, total_);
        b_.commit(n);
        if (ec) {
            OnReadEnd(p_, ec);
            return self.complete(ec, total_);
        }
        if (parse()) return self.complete(ec_, total_);
        read(self);
    }

private:
    // True when the parser has an outcome other than "needs more".
    bool parse() {
        const std::size_t used = p_.Put(b_.data(), ec_);
        total_ += used;
        b_.consume(used);
        return ec_ != boost::beast::http::error::need_more;
    }

    template <class Self>
    void read(Self& self) {
        const std::size_t room = NextRoom(b_);
        if (room == 0) {
            ec_ = boost::beast::http::error::buffer_overflow;
            return finishSoon(self);
        }
        s_.async_read_some(b_.prepare(room), std::move(self));
    }

    // Completes through the executor, never inside the call that started
    // the operation: a caller that starts the next read from its handler
    // would otherwise recurse once per pipelined piece.
    template <class Self>
    void finishSoon(Self& self) {
        posted_ = true;
        boost::asio::post(boost::beast::bind_front_handler(std::move(self), ec_, total_));
    }

    Stream& s_;
    Buffer& b_;
    HeadParser& p_;
    boost::system::error_code ec_;
    std::size_t total_ = 0;
    bool posted_ = false;
};

}  // namespace parser_read_detail

// Reads from s into b until p makes progress (a piece of the head or body
// taken, the end of the message) or fails; gives the bytes p used.
template <class SyncStream, class Buffer>
std::size_t ReadSome(SyncStream& s, Buffer& b, HeadParser& p, boost::system::error_code& ec) {
    std::size_t total = 0;
    ec = {};
    for (;;) {
        if (b.size() > 0) {
            const std::size_t used = p.Put(b.data(), ec);
            total += used;
            b.consume(used);
            if (ec != boost::beast::http::error::need_more) return total;
        }
        const std::size_t room = parser_read_detail::NextRoom(b);
        if (room == 0) {
            ec = boost::beast::http::error::buffer_overflow;
            return total;
        }
        b.commit(s.read_some(b.prepare(room), ec));
        if (ec) {
            parser_read_detail::OnReadEnd(p, ec);
            return total;
        }
    }
}

// The same on the stream's executor; handler(error_code, bytes used).
template <class AsyncStream, class Buffer, class Handler>
auto AsyncReadSome(AsyncStream& s, Buffer& b, HeadParser& p, Handler&& handler) {
    return boost::asio::async_compose<Handler, void(boost::system::error_code, std::size_t)>(
        parser_read_detail::ReadSomeOp<AsyncStream, Buffer>(s, b, p), handler, s);
}

}  // namespace pellix::http
