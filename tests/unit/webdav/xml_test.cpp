/*
 * Drives the XML reader and writer on strings in memory. bodyOf feeds a document in pieces of a
 * chosen size, and trace turns the resulting tokens into one string plus the failure that ended
 * them, so several reader tests reduce to comparing two values. The writer tests go the other way:
 * a lambda acts as the sink and collects the blocks, or refuses them.
 */
#include "webdav/xml/reader.hpp"
#include "webdav/xml/writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace pellix;
using namespace pellix::webdav::xml;

// A body handed over at most step bytes at a time.
Source bodyOf(std::string text, std::size_t step = 1 << 20) {
    // The lambda's call operator is const, so the position sits behind a shared pointer, which
    // copies of the lambda share. Once the text is used up, k is 0, which tells the reader that
    // the body has ended.
    auto pos = std::make_shared<std::size_t>(0);
    return [text = std::move(text), pos, step](char* buf, std::size_t n) -> Result<std::size_t> {
        std::size_t k = std::min({n, step, text.size() - *pos});
        std::memcpy(buf, text.data() + *pos, k);
        *pos += k;
        return k;
    };
}

// Every token up to the failure that ends the document, written compactly.
std::string trace(Reader& r, FailureKind& end) {
    std::string out;
    // Next reports even a normal end as a failure, which is what stops this loop. Text goes in
    // brackets, so a run split into two tokens would show as two pairs.
    for (;;) {
        auto t = r.Next();
        if (!t) {
            end = t.error().kind;
            return out;
        }
        switch (t->kind) {
            case TokenKind::StartElement:
                out += "<" + t->name.Space + "|" + t->name.Local;
                for (const Attr& a : t->attrs) out += " " + a.name.Space + "|" + a.name.Local + "=" + a.value;
                out += ">";
                break;
            case TokenKind::EndElement: out += "</" + t->name.Local + ">"; break;
            case TokenKind::CharData: out += "[" + t->data + "]"; break;
            case TokenKind::Comment: out += "#"; break;
            case TokenKind::ProcInst: out += "?" + t->name.Local; break;
        }
    }
}

TEST(XmlReader, ResolvesNamespacesAndMergesTextWhateverThePieceSize) {
    const std::string doc =
        "<?xml version=\"1.0\"?><D:propfind xmlns:D=\"DAV:\" xmlns=\"urn:x\"><D:prop xml:lang=\"en\">"
        "<foo/><!-- c --><bar a=\"1\">x &amp; y</bar></D:prop></D:propfind>";
    // The XML declaration and the xmlns attributes leave no trace here. An empty element gives a
    // start and an end, and the unprefixed attribute a has no namespace although the default one
    // applies to bar.
    const std::string want =
        "<DAV:|propfind><DAV:|prop http://www.w3.org/XML/1998/namespace|lang=en><urn:x|foo></foo>#"
        "<urn:x|bar |a=1>[x & y]</bar></prop></propfind>";
    for (std::size_t step : {std::size_t(1), std::size_t(7), std::size_t(1 << 20)}) {
        Reader r(bodyOf(doc, step));
        FailureKind end{};
        EXPECT_EQ(trace(r, end), want) << "step " << step;
        EXPECT_EQ(end, FailureKind::EndOfInput);
    }
}

// A body cut off with elements still open ends as EndOfInput, the same as an empty one; Malformed
// is for input that more bytes could not repair.
TEST(XmlReader, TellsAnEndedBodyFromABrokenOne) {
    struct Case {
        std::string body;
        FailureKind want;
    };
    const Case cases[] = {
        {"", FailureKind::EndOfInput},
        {"<D:propfind xmlns:D=\"DAV:\"><D:prop>", FailureKind::EndOfInput},
        {"<a><b></a>", FailureKind::Malformed},
        {"<x:a/>", FailureKind::Malformed},  // prefix never declared
        {"not xml", FailureKind::Malformed},
        // No document type, so no entity of any kind, internal or external.
        {"<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>", FailureKind::Malformed},
        {"<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>", FailureKind::Malformed},
        {"<!DOCTYPE a [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]><a>&b;</a>",
         FailureKind::Malformed},
        {"<a>&undefined;</a>", FailureKind::Malformed},
    };
    for (const Case& c : cases) {
        Reader r(bodyOf(c.body, 5));
        FailureKind end{};
        trace(r, end);
        EXPECT_EQ(end, c.want) << c.body;
    }
}

TEST(XmlReader, RefusesBodiesOverTheLimit) {
    std::string big = "<a>" + std::string(2000, 'x') + "</a>";
    Reader r(bodyOf(big, 100), 1000);
    FailureKind end{};
    trace(r, end);
    EXPECT_EQ(end, FailureKind::TooLarge);
    EXPECT_LE(r.BytesRead(), 1000u);

    // The limit is inclusive: this body of 2007 bytes passes with a limit of 2007.
    Reader fits(bodyOf(big, 100), big.size());
    trace(fits, end);
    EXPECT_EQ(end, FailureKind::EndOfInput);
}

TEST(XmlReader, InnerXMLIsTheContentAsSent) {
    const std::string owner = "<D:href>http://x/?a=1&amp;b</D:href> <!-- kept --><e:n xmlns:e=\"urn:e\"/>";
    const std::string doc = "<D:lockinfo xmlns:D=\"DAV:\"><D:owner>" + owner + "</D:owner><D:x/><D:y></D:y></D:lockinfo>";
    for (std::size_t step : {std::size_t(1), std::size_t(1 << 20)}) {
        Reader r(bodyOf(doc, step));
        ASSERT_TRUE(r.Next());  // lockinfo
        std::vector<std::string> inner;
        for (;;) {
            auto t = r.NextSignificant();
            ASSERT_TRUE(t);
            if (t->IsEnd()) break;
            // InnerXML reads on through the matching end tag, so the next token is a sibling, and
            // the end that breaks the loop is that of lockinfo.
            auto x = r.InnerXML(*t);
            ASSERT_TRUE(x) << x.error().text;
            inner.push_back(*x);
        }
        EXPECT_EQ(inner, (std::vector<std::string>{owner, "", ""})) << "step " << step;
    }
}

TEST(XmlReader, SkipPassesOverNestedContent) {
    Reader r(bodyOf("<a><b><c>t</c><c/></b><d/></a>"));
    ASSERT_TRUE(r.Next());
    auto b = r.Next();
    ASSERT_TRUE(b && b->name.Local == "b");
    // The start of b is already read, so Skip must pass the nested c elements and stop after the
    // end of b.
    ASSERT_TRUE(r.Skip());
    auto d = r.Next();
    ASSERT_TRUE(d && d->IsStart());
    EXPECT_EQ(d->name.Local, "d");
}

// Invalid bytes are replaced one by one, so the three bytes of the surrogate give three U+FFFD,
// while U+FFFF, well-formed but not allowed, gives one.
TEST(XmlEscape, EscapesMarkupControlsAndInvalidBytes) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"a&b<c>\"d'", "a&amp;b&lt;c&gt;&#34;d&#39;"},
        {"t\tn\nr\r", "t&#x9;n&#xA;r&#xD;"},
        {"ü ber", "ü ber"},
        {"bad\xff", "bad\xEF\xBF\xBD"},
        {std::string("nul\0x", 5), "nul\xEF\xBF\xBDx"},
        {"\xEF\xBF\xBF", "\xEF\xBF\xBD"},  // U+FFFF is not an XML character
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate, byte by byte
    };
    for (const Case& c : cases) EXPECT_EQ(Escape(c.in), c.want) << c.in;
}

TEST(XmlWriter, PrefixesByNamespaceAndFlushesInBlocks) {
    std::vector<std::string> pieces;
    Writer w([&](std::string_view s) -> Result<void> {
        pieces.emplace_back(s);
        return {};
    }, 16);
    ASSERT_TRUE(w.Start({"DAV:", "prop"}));
    // DAV: gets the prefix D with no declaration written; this namespace is declared on its own
    // element, with its ampersand escaped.
    ASSERT_TRUE(w.Start({"urn:a&b", "x"}));
    ASSERT_TRUE(w.End({"urn:a&b", "x"}));
    ASSERT_TRUE(w.Start({"", "bare"}));
    ASSERT_TRUE(w.Text("1<2"));
    ASSERT_TRUE(w.End({"", "bare"}));
    ASSERT_TRUE(w.Raw("<D:collection/>"));
    ASSERT_TRUE(w.End({"DAV:", "prop"}));
    ASSERT_TRUE(w.Flush());
    std::string all;
    // The output is 84 bytes, so with blocks of 16 the sink gets five full ones and Flush hands
    // over the last 4.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i + 1 < pieces.size()) {
            EXPECT_EQ(pieces[i].size(), 16u);
        }
        all += pieces[i];
    }
    EXPECT_EQ(all,
              "<D:prop><E:x xmlns:E=\"urn:a&amp;b\"></E:x><bare>1&lt;2</bare><D:collection/></D:prop>");
}

TEST(XmlWriter, ReportsAFailingSink) {
    Writer w([](std::string_view) -> Result<void> { return Fail("peer gone"); }, 8);
    // Five bytes fit the block of 8, so the sink's error does not surface until the next call
    // overflows it.
    ASSERT_TRUE(w.Text("short"));
    auto r = w.Text("long enough to spill");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "peer gone");
}

}  // namespace
