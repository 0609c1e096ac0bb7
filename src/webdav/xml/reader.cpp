/*
 * Turns expat's push callbacks into tokens that a caller pulls one at a time. Next hands out
 * queued tokens and, when it runs short, calls fill, which reads one piece from the source,
 * appends it to doc_ and feeds it to expat; the handlers then run inside that call and refill the
 * queue. Failures are stored rather than returned at once, so tokens parsed before one still come
 * out first. Skip and InnerXML track nesting on top of Next, and token offsets index doc_, which
 * therefore has to hold exactly the bytes expat was given.
 */
#include "webdav/xml/reader.hpp"

#include <expat.h>

#include <array>
#include <deque>
#include <optional>
#include <utility>

namespace pellix::webdav::xml {

namespace {

// Separates a namespace URI from the local name in the names expat reports.
constexpr char kNameSeparator = '\x01';

// Expat reports a name in a namespace as URI, separator, local name, and one in no namespace
// without a separator. The separator is a character that XML names cannot contain, so the last one
// is the boundary.
Name splitName(const XML_Char* raw) {
    std::string_view s(raw);
    std::size_t sep = s.rfind(kNameSeparator);
    if (sep == std::string_view::npos) return Name{{}, std::string(s)};
    return Name{std::string(s.substr(0, sep)), std::string(s.substr(sep + 1))};
}

}  // namespace

// The view points into this token's attributes and must not outlive it. An attribute written with
// an empty value looks the same as a missing one.
std::string_view Token::AttrValue(std::string_view space, std::string_view local) const {
    for (const Attr& a : attrs) {
        if (a.name.Is(space, local)) return a.value;
    }
    return {};
}

// The expat parser and the tokens it produced that were not taken yet.
struct Reader::Parser {
    XML_Parser p = nullptr;
    std::deque<Token> queue;
    std::optional<Failure> refused;  // set by handlers that stop the parser
    int depth = 0;
    // Set by the root's end tag; from then on the handlers drop what expat still reports, so
    // trailing comments make no tokens.
    bool rootDone = false;
    bool finished = false;  // the final piece was given to expat
    std::optional<Failure> pending;  // delivered once the queue is empty

    Parser() {
        p = XML_ParserCreateNS(nullptr, kNameSeparator);
        // The handlers get this address back as their data pointer, so the object must stay where
        // it is; copying is deleted for that reason too.
        XML_SetUserData(p, this);
        XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetElementHandler(p, &Parser::onStart, &Parser::onEnd);
        XML_SetCharacterDataHandler(p, &Parser::onText);
        XML_SetCommentHandler(p, &Parser::onComment);
        XML_SetProcessingInstructionHandler(p, &Parser::onProcInst);
        XML_SetStartDoctypeDeclHandler(p, &Parser::onDoctype);
        XML_SetEntityDeclHandler(p, &Parser::onEntityDecl);
    }
    ~Parser() { XML_ParserFree(p); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    static Parser& self(void* data) { return *static_cast<Parser*>(data); }

    // Call it from inside a handler: the position it records is that of the event expat is
    // reporting. Expat counts bytes from the start of the body, not of the current piece, so
    // offsets hold across pieces.
    Token& push(TokenKind kind) {
        Token& t = queue.emplace_back();
        t.kind = kind;
        auto begin = XML_GetCurrentByteIndex(p);
        t.begin = begin < 0 ? 0 : static_cast<std::size_t>(begin);
        t.end = t.begin + static_cast<std::size_t>(XML_GetCurrentByteCount(p));
        return t;
    }

    // The reason is stored here because expat itself will just report an aborted parse; feed
    // prefers this text to expat's. The stop is final, not resumable.
    void refuse(std::string text) {
        refused = Failure{FailureKind::Malformed, std::move(text)};
        XML_StopParser(p, XML_FALSE);
    }

    static void onStart(void* data, const XML_Char* name, const XML_Char** atts) {
        Parser& s = self(data);
        if (s.rootDone) return;
        Token& t = s.push(TokenKind::StartElement);
        t.name = splitName(name);
        // atts alternates names and values up to a null. Namespace declarations are not among
        // them, as expat consumes xmlns attributes itself in this mode.
        for (int i = 0; atts[i] != nullptr; i += 2) t.attrs.push_back(Attr{splitName(atts[i]), atts[i + 1]});
        ++s.depth;
    }
    static void onEnd(void* data, const XML_Char* name) {
        Parser& s = self(data);
        if (s.rootDone) return;
        Token& t = s.push(TokenKind::EndElement);
        t.name = splitName(name);
        // For <a><b/></a> the depth goes 1, 2, 1, 0, and the 0 marks the root as closed.
        if (--s.depth == 0) s.rootDone = true;
    }
    static void onText(void* data, const XML_Char* text, int len) {
        Parser& s = self(data);
        if (s.rootDone) return;
        // expat hands text over in several calls (per line, per reference);
        // consecutive pieces make one token.
        if (!s.queue.empty() && s.queue.back().kind == TokenKind::CharData) {
            Token& last = s.queue.back();
            last.data.append(text, static_cast<std::size_t>(len));
            // The end moves with each piece so that the token spans its raw text: "a&amp;b" gives
            // 3 bytes of data but covers 7 bytes of the document.
            last.end = static_cast<std::size_t>(XML_GetCurrentByteIndex(s.p)) +
                       static_cast<std::size_t>(XML_GetCurrentByteCount(s.p));
            return;
        }
        s.push(TokenKind::CharData).data.assign(text, static_cast<std::size_t>(len));
    }
    static void onComment(void* data, const XML_Char* text) {
        Parser& s = self(data);
        if (s.rootDone) return;
        s.push(TokenKind::Comment).data = text;
    }
    static void onProcInst(void* data, const XML_Char* target, const XML_Char* text) {
        Parser& s = self(data);
        if (s.rootDone) return;
        Token& t = s.push(TokenKind::ProcInst);
        t.name.Local = target;
        t.data = text;
    }
    static void onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        self(data).refuse("xml: document type declarations are not accepted");
    }
    static void onEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                             const XML_Char*, const XML_Char*, const XML_Char*) {
        self(data).refuse("xml: entity declarations are not accepted");
    }

    // Gives expat one more piece; final marks the end of the body.
    void feed(const char* bytes, std::size_t n, bool final) {
        if (XML_Parse(p, bytes, static_cast<int>(n), final ? XML_TRUE : XML_FALSE) == XML_STATUS_OK) {
            if (final) finished = true;
            return;
        }
        // Set on any error, so Next asks for no more input and reports pending once the queue is
        // drained.
        finished = true;
        if (refused) {
            pending = std::move(refused);
            return;
        }
        std::string text = std::string("xml: ") + XML_ErrorString(XML_GetErrorCode(p)) + " at line " +
                           std::to_string(XML_GetCurrentLineNumber(p));
        // A document that was fine up to the end of the body was cut short.
        pending = Failure{final ? FailureKind::EndOfInput : FailureKind::Malformed, std::move(text)};
    }
};

Reader::Reader(Source source, std::size_t limit)
    : source_(std::move(source)), limit_(limit), parser_(std::make_unique<Parser>()) {}

Reader::~Reader() = default;

// Takes one piece from the source. Afterwards expat has had more bytes, or finished is set; a
// piece that ends inside a tag may add no token, which is why Next calls this in a loop.
void Reader::fill() {
    Parser& s = *parser_;
    std::array<char, 16384> piece;
    auto n = source_(piece.data(), piece.size());
    if (!n) {
        s.finished = true;
        s.pending = Failure{FailureKind::Source, n.error().text};
        return;
    }
    // Zero bytes mean the end of the body, so a source must not return 0 just because nothing has
    // arrived yet.
    if (*n == 0) {
        s.feed(nullptr, 0, true);
        return;
    }
    // Checked before the piece is stored or parsed, so doc_ never grows past the limit. A body of
    // exactly limit_ bytes is accepted.
    if (doc_.size() + *n > limit_) {
        s.finished = true;
        s.pending = Failure{FailureKind::TooLarge, "xml: request body too large"};
        return;
    }
    doc_.append(piece.data(), *n);
    s.feed(piece.data(), *n, false);
}

XmlResult<Token> Reader::Next() {
    Parser& s = *parser_;
    // Text at the end of what was parsed may go on in the next piece of the
    // body, so it waits for that piece.
    auto textMayContinue = [&] {
        // Just a lone text token waits: a token behind it proves that the text has ended, and
        // after the root or the last piece nothing can extend it.
        return s.queue.size() == 1 && s.queue.front().kind == TokenKind::CharData && !s.finished && !s.rootDone;
    };
    while (s.queue.empty() || textMayContinue()) {
        if (!s.queue.empty()) {
            fill();
            continue;
        }
        // Tested before finished, so once the root has closed the caller gets this answer without
        // another read of the source.
        if (s.rootDone) return std::unexpected(Failure{FailureKind::EndOfInput, "xml: end of document"});
        if (s.finished) {
            // Copied, not moved out, so each further call gives the same failure.
            if (s.pending) return std::unexpected(*s.pending);
            return std::unexpected(Failure{FailureKind::EndOfInput, "xml: unexpected end of input"});
        }
        fill();
    }
    Token t = std::move(s.queue.front());
    s.queue.pop_front();
    return t;
}

// Dropping a comment does not join the text around it: "a<!--x-->b" comes out as two text tokens,
// which a caller must append itself.
XmlResult<Token> Reader::NextSignificant() {
    for (;;) {
        auto t = Next();
        if (!t || (t->kind != TokenKind::Comment && t->kind != TokenKind::ProcInst)) return t;
    }
}

XmlResult<void> Reader::Skip() {
    // Starts at 1 for the element already opened by the caller. If another token was taken since
    // its start, the count ends at the wrong place.
    for (int depth = 1; depth > 0;) {
        auto t = Next();
        if (!t) return std::unexpected(t.error());
        if (t->IsStart()) ++depth;
        if (t->IsEnd()) --depth;
    }
    return {};
}

// Reads on to the matching end tag and cuts the raw bytes between the two tags out of doc_. For
// <a><b/>x</a> the start ends at 3 and the end tag begins at 8, so 5 bytes, "<b/>x", are returned.
// Prefixes stay as written, and their declarations may stand on an outer element that is not part
// of the result.
XmlResult<std::string> Reader::InnerXML(const Token& start) {
    for (int depth = 1;;) {
        auto t = Next();
        if (!t) return std::unexpected(t.error());
        if (t->IsStart()) ++depth;
        if (t->IsEnd() && --depth == 0) {
            // The end of an element written as <x/> takes no bytes of its own.
            if (t->end == t->begin || t->begin < start.end) return std::string();
            return doc_.substr(start.end, t->begin - start.end);
        }
    }
}

}  // namespace pellix::webdav::xml
