#pragma once
// Writing XML answers: text escaping and a buffered writer of elements,
// escaped text and raw inner XML. Elements in "DAV:" take the prefix "D"
// (declared once by the caller on the root element); elements of any other
// namespace declare a prefix of their own; elements without a namespace are
// written bare.
//
// One Writer per answer; not safe to share between threads.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "util/result.hpp"
#include "webdav/xml/reader.hpp"

namespace pellix::webdav::xml {

// Standard escaping of character data and attribute values: & < > " ' as
// &amp; &lt; &gt; &#34; &#39;, tab, line feed and carriage return as
// &#x9; &#xA; &#xD;, and bytes that are not valid UTF-8 or characters XML
// does not allow as U+FFFD.
void AppendEscaped(std::string& out, std::string_view text);
std::string Escape(std::string_view text);

// The start and end tags of an element as Writer writes them; lang, when
// not empty, becomes the element's xml:lang.
void AppendStartTag(std::string& out, const Name& name, std::string_view lang = {});
void AppendEndTag(std::string& out, const Name& name);

class Writer {
public:
    // Receives the output in pieces of up to the buffer size.
    using Sink = std::function<Result<void>(std::string_view)>;

    explicit Writer(Sink sink, std::size_t bufferSize = 4096);

    // lang, when not empty, becomes the element's xml:lang.
    Result<void> Start(const Name& name, std::string_view lang = {});
    Result<void> End(const Name& name);
    // Escaped character data.
    Result<void> Text(std::string_view text);
    // Bytes that are already XML (a property's inner XML), as they stand.
    Result<void> Raw(std::string_view xml);
    // Hands everything buffered to the sink.
    Result<void> Flush();

private:
    Result<void> spill();

    Sink sink_;
    std::size_t bufferSize_;
    std::string buf_;
};

}  // namespace pellix::webdav::xml
