// How a request's head and body are framed: the rules Beast leaves out
// (folded lines, transfer codings beside or instead of chunked, bounds on
// chunk lines and trailers), as the parser applies them to bytes arriving
// in pieces.

#include <optional>
#include <string>
#include <string_view>

#include <boost/beast/http/error.hpp>
#include <gtest/gtest.h>

#include "http/head.hpp"
#include "http/wire.hpp"

namespace pellix {
namespace {

namespace bhttp = boost::beast::http;
using http::wire::ChunkHead;
using http::wire::kChunkLineLimit;
using http::wire::kTrailerLimit;

// A result of 0 accepts the framing; otherwise it is the status to answer with. Conflicts and a
// final coding that is not plain chunked give 400, while 501 is kept for a well-formed list that
// ends in chunked but names another coding before it, such as "gzip, chunked".
TEST(FramingRefusal, Table) {
    struct Case {
        const char* label;
        // A missing header and an empty one differ: nullopt is accepted, while "" gives 400.
        std::optional<std::string_view> te;
        // Tells whether a Content-Length is present; its value plays no part. Together with any
        // coding in the table it leads to 400, as two framings would then compete.
        bool length;
        bool http10;
        int want;
    } cases[] = {
        {"no coding", std::nullopt, true, false, 0},
        {"chunked", "chunked", false, false, 0},
        {"chunked, any case, list blanks", " , CHUNKED ,", false, false, 0},
        {"chunked with a length", "chunked", true, false, 400},
        {"other coding with a length", "gzip", true, false, 400},
        {"chunked in HTTP/1.0", "chunked", false, true, 400},
        {"not chunked", "xchunked", false, false, 400},
        {"empty", "", false, false, 400},
        {"chunked then identity", "chunked, identity", false, false, 400},
        {"chunked twice", "chunked,chunked", false, false, 400},
        {"chunked with a parameter", "chunked;x=1", false, false, 400},
        {"a coding before chunked", "gzip, chunked", false, false, 501},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(http::wire::FramingRefusal(c.te, c.length, c.http10), c.want) << c.label;
    }
}

TEST(CheckChunkHead, LineAndTrailerBounds) {
    // The limit counts the closing CRLF but not a CRLF in front, which ends the previous chunk's
    // data: that row has limit + 2 bytes in all and still passes. An unfinished line is judged by
    // what has arrived, so limit - 1 bytes pass and limit + 1 are refused without waiting for an
    // end. Trailers are counted from after the "0" line.
    const std::string line(kChunkLineLimit - 2, 'a');  // with its CRLF: the limit
    struct Case {
        const char* label;
        std::string bytes;
        ChunkHead want;
    } cases[] = {
        {"plain line", "\r\n1a;x=y\r\n", ChunkHead::ok},
        {"line at the limit", "\r\n" + line + "\r\n", ChunkHead::ok},
        {"line over the limit", "\r\n" + line + "a\r\n", ChunkHead::lineTooLong},
        {"unfinished line at the limit", line + "\r", ChunkHead::ok},
        {"unfinished line over it", line + "aaa", ChunkHead::lineTooLong},
        {"trailers at the limit", "0\r\n" + std::string(kTrailerLimit, 't'), ChunkHead::ok},
        {"trailers over it", "0\r\n" + std::string(kTrailerLimit + 1, 't'), ChunkHead::trailersTooLong},
    };
    for (const auto& c : cases) EXPECT_EQ(http::wire::CheckChunkHead(c.bytes), c.want) << c.label;
}

struct Parsed {
    boost::system::error_code ec;  // the first final error, if any
    bool malformed = false;
    // Stays -1 if parsing stopped before the head was complete, which keeps that case apart from
    // 0, an accepted head.
    int refusal = -1;  // FinishHead's, once the head is done
    std::string body;
    http::Request req;
};

// Feeds text as a connection does: appended to a buffer piece by piece,
// the parser taking what it can after each.
Parsed Parse(std::string_view text, std::size_t pieceSize) {
    Parsed out;
    http::HeadParser p(out.req);
    std::string buf;
    // Smaller than some bodies may be, so the parser can run out of room and be called again with
    // the rest of the input.
    char room[64];
    for (std::size_t at = 0; !p.is_done();) {
        if (at < text.size()) {
            // substr cuts the last piece at the end of the text, so pieceSize may exceed what is
            // left.
            buf.append(text.substr(at, pieceSize));
            at += pieceSize;
        }
        // (Beast takes an empty piece of a chunk's data as progress.)
        while (!buf.empty()) {
            // The parser moves these two fields as it writes, so they are reset before each call.
            // The bytes produced are then sizeof room minus the size left over.
            p.body().data = room;
            p.body().size = sizeof room;
            // Remembering the state before the call lets FinishHead run exactly once, on the call
            // that completes the head.
            const bool headBefore = p.is_header_done();
            boost::system::error_code ec;
            // Put returns how many bytes it took. Whatever it leaves stays at the front of the
            // buffer and is offered again, joined with the next piece.
            buf.erase(0, p.Put(boost::asio::buffer(buf), ec));
            out.body.append(room, sizeof room - p.body().size);
            // need_more and need_buffer ask for input or room and are not failures. A real error
            // returns before FinishHead, so the refusal is recorded only if an earlier call
            // completed the head. The long chunk line rows expect 0 even with all bytes in one
            // piece, so the head's end and that error must come from separate calls.
            if (ec && ec != bhttp::error::need_more && ec != bhttp::error::need_buffer) {
                out.ec = ec;
                out.malformed = p.Malformed();
                return out;
            }
            if (!headBefore && p.is_header_done()) out.refusal = p.FinishHead();
            if (ec == bhttp::error::need_more || p.is_done()) break;
        }
        // Input that ends early sets no error: ec stays clear, and the other fields show how far
        // the parser got.
        if (at >= text.size() && !p.is_done()) break;  // the input ended early
    }
    return out;
}

TEST(HeadParser, FramingRulesOverPieces) {
    const std::string post = "POST /x HTTP/1.1\r\nHost: h\r\n";
    const std::string chunked = post + "Transfer-Encoding: chunked\r\n\r\n";
    // There are three outcomes. An error inside the head leaves refusal at -1; a head that parses
    // but has unacceptable framing has no error and a refusal of 400 or 501; an error in chunk
    // lines or trailers comes after an accepted head, so refusal is 0.
    struct Case {
        const char* label;
        std::string request;
        boost::system::error_code ec;
        int refusal;
    } cases[] = {
        {"chunked body with trailers", chunked + "3;a=b\r\nabc\r\n0\r\nX-T: 1\r\n\r\n", {}, 0},
        {"folded field", post + "X-A: 1\r\n  2\r\n\r\n", http::ParseError::obsFold, -1},
        {"folded with a tab", post + "X-A: 1\r\n\t2\r\nContent-Length: 0\r\n\r\n", http::ParseError::obsFold, -1},
        {"chunked and a length", chunked.substr(0, chunked.size() - 2) + "Content-Length: 3\r\n\r\n",
         bhttp::error::bad_content_length, -1},
        {"other coding", post + "Transfer-Encoding: xchunked\r\n\r\nGET /y HTTP/1.1\r\n\r\n", {}, 400},
        {"chunked split over two lines", post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: x\r\n\r\n",
         bhttp::error::bad_transfer_encoding, -1},
        {"coding, then chunked on its own line",
         post + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", {}, 501},
        {"long chunk line", chunked + "1;" + std::string(kChunkLineLimit, 'a') + "\r\nx\r\n0\r\n\r\n",
         http::ParseError::chunkLineTooLong, 0},
        {"long chunk line, no end", chunked + "1;" + std::string(3 * kChunkLineLimit, 'a'),
         http::ParseError::chunkLineTooLong, 0},
        {"long last chunk line", chunked + "0;" + std::string(kChunkLineLimit, 'a') + "\r\n\r\n",
         http::ParseError::chunkLineTooLong, 0},
        {"long trailers", chunked + "0\r\nX-T: " + std::string(kTrailerLimit, 't'), http::ParseError::trailersTooLong,
         0},
    };
    for (const auto& c : cases) {
        // Whole, in pieces as a network gives them (41 bytes end the first
        // piece after the folded field and before the end of the head), and
        // byte by byte.
        for (std::size_t piece : {c.request.size(), std::size_t{1000}, std::size_t{41}, std::size_t{1}}) {
            Parsed r = Parse(c.request, piece);
            EXPECT_EQ(r.ec, c.ec) << c.label << " in pieces of " << piece << ": " << r.ec.message();
            // Each error in this table must also be reported as malformed input, and a run without
            // an error must not be.
            EXPECT_EQ(r.malformed, bool(c.ec)) << c.label;
            EXPECT_EQ(r.refusal, c.refusal) << c.label << " in pieces of " << piece;
        }
    }
}

TEST(HeadParser, TrailersStayOutOfTheHead) {
    // Pieces of 7 bytes split the head, the chunk and the trailers at awkward places. The trailer
    // repeats Host, so a parser that merged trailers could change where the request appears to be
    // addressed.
    Parsed r = Parse("PUT /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
                     "5\r\nhello\r\n0\r\nHost: other\r\nX-Trailer: 1\r\n\r\n",
                     7);
    EXPECT_FALSE(r.ec) << r.ec.message();
    EXPECT_EQ(r.body, "hello");
    EXPECT_EQ(r.req.Header("Host"), "h");
    EXPECT_FALSE(r.req.headers.Has("X-Trailer"));
    // Host and Transfer-Encoding, the two fields of the head itself.
    EXPECT_EQ(r.req.headers.Fields().size(), 2u);
}

}  // namespace
}  // namespace pellix
