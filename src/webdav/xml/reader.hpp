#pragma once
// A strict, namespace-aware pull reader of XML request bodies, on expat.
// Tokens come one by one as the body is read; names carry their namespace
// resolved from xmlns declarations. Document type declarations and entity
// declarations are refused, so no external entity is ever read and no
// expansion can grow memory. The body is bounded (1 MiB by default); the
// bytes read are kept so that an element's inner XML can be taken raw.
//
// One Reader per body; not safe to share between threads.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace pellix::webdav::xml {

inline constexpr std::string_view kDAV = "DAV:";
inline constexpr std::string_view kXMLNamespace = "http://www.w3.org/XML/1998/namespace";

struct Name {
    std::string Space;  // the namespace URI; empty for none
    std::string Local;

    friend bool operator==(const Name&, const Name&) = default;
    bool Is(std::string_view space, std::string_view local) const { return Space == space && Local == local; }
};

struct Attr {
    Name name;
    std::string value;
};

enum class TokenKind { StartElement, EndElement, CharData, Comment, ProcInst };

struct Token {
    TokenKind kind = TokenKind::CharData;
    Name name;                // start and end elements; the target of a processing instruction
    std::vector<Attr> attrs;  // start elements
    std::string data;         // character data, comment text, instruction data
    // Byte offsets of the token in the document: where it begins and where
    // it ends (after its last byte).
    std::size_t begin = 0;
    std::size_t end = 0;

    bool IsStart() const { return kind == TokenKind::StartElement; }
    bool IsEnd() const { return kind == TokenKind::EndElement; }
    // An attribute's value; empty when absent.
    std::string_view AttrValue(std::string_view space, std::string_view local) const;
};

// Why reading stopped.
enum class FailureKind {
    EndOfInput,  // the body ended before the document was complete (also an empty body)
    Malformed,   // not well-formed, unbound prefix, a DTD or entity declaration
    TooLarge,    // the body exceeds the limit
    Source,      // reading the body failed
};

struct Failure {
    FailureKind kind;
    std::string text;
};

template <class T = void>
using XmlResult = std::expected<T, Failure>;

// Gives up to n bytes of the body into buf; 0 at its end.
using Source = std::function<Result<std::size_t>(char* buf, std::size_t n)>;

inline constexpr std::size_t kMaxBodyBytes = 1u << 20;

class Reader {
public:
    explicit Reader(Source source, std::size_t limit = kMaxBodyBytes);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The next token. After the root element's end token, EndOfInput.
    XmlResult<Token> Next();
    // The next token other than comments and processing instructions.
    XmlResult<Token> NextSignificant();
    // Reads up to and including the end token of the element whose start
    // token was just returned.
    XmlResult<void> Skip();
    // Like Skip, and gives the element's content exactly as it stands in the
    // body (empty for an element written as <x/>).
    XmlResult<std::string> InnerXML(const Token& start);

    // The bytes of the document from begin to end (token offsets).
    std::string_view Slice(std::size_t begin, std::size_t end) const {
        return std::string_view(doc_).substr(begin, end - begin);
    }
    // Body bytes taken so far.
    std::size_t BytesRead() const { return doc_.size(); }

private:
    struct Parser;
    void fill();

    Source source_;
    std::size_t limit_;
    std::string doc_;
    std::unique_ptr<Parser> parser_;
};

}  // namespace pellix::webdav::xml
