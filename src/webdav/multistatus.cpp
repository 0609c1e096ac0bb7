/*
 * Turns property results and statuses into the XML of a 207 answer. makePropstatResponse builds a
 * response record whose href is percent-encoded up front, and multistatusWriter checks each
 * record, then hands it to writeResponse, which walks it into the XML writer in document order.
 * The encoder enc_ is the shared state: it stays empty until the first accepted record, and its
 * presence tells write and close whether a document has begun. Call write for each response, then
 * close once; after an error the document may be cut short at that point.
 */
#include "webdav/multistatus.hpp"

#include <array>

#include "webdav/errors.hpp"
#include "webdav/handler.hpp"

namespace pellix::webdav {

namespace {

const xml::Name kResponse{"DAV:", "response"};
const xml::Name kHref{"DAV:", "href"};
const xml::Name kPropstat{"DAV:", "propstat"};
const xml::Name kProp{"DAV:", "prop"};
const xml::Name kStatus{"DAV:", "status"};
const xml::Name kError{"DAV:", "error"};
const xml::Name kResponseDescription{"DAV:", "responsedescription"};

// Built at compile time, indexed by byte. "/" is kept so that path separators survive, while "%"
// is not, so a literal percent sign becomes "%25" and cannot be read as an escape.
constexpr std::array<bool, 256> kKeptInHref = [] {
    std::array<bool, 256> kept{};
    for (int c = 'a'; c <= 'z'; ++c) kept[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) kept[c] = true;
    for (int c = '0'; c <= '9'; ++c) kept[c] = true;
    for (char c : std::string_view("-_.~$&+,/:;=@")) kept[static_cast<unsigned char>(c)] = true;
    return kept;
}();

// The cast matters where char is signed: a byte such as 0xC3 would otherwise be a negative index.
bool keptInHref(char ch) { return kKeptInHref[static_cast<unsigned char>(ch)]; }

// Works on single bytes, so a UTF-8 character becomes several escapes: "é" is C3 A9 and gives
// "%C3%A9".
void appendPercent(std::string& out, char ch) {
    const auto c = static_cast<unsigned char>(ch);
    const char encoded[3] = {'%', "0123456789ABCDEF"[c >> 4], "0123456789ABCDEF"[c & 0xF]};
    out.append(encoded, 3);
}

}  // namespace

std::string encodeHref(std::string_view href) {
    std::string out;
    out.reserve(href.size());
    for (char ch : href) {
        if (keptInHref(ch)) {
            out += ch;
        } else {
            appendPercent(out, ch);
        }
    }
    return out;
}

// Of what encodeHref keeps, only "&" means something in XML text; the
// percent escapes are plain. Runs of other kept characters go in whole.
void AppendHref(std::string& out, std::string_view href) {
    // For "a&b c" the run "a" is copied, "&" becomes "&amp;", the run "b" is copied, the space
    // becomes "%20" and the last run is "c": "a&amp;b%20c".
    std::size_t i = 0;
    while (i < href.size()) {
        std::size_t j = i;
        while (j < href.size() && href[j] != '&' && keptInHref(href[j])) ++j;
        out.append(href.substr(i, j - i));
        // The last run reached the end, so there is no href[j] left to look at.
        if (j == href.size()) break;
        if (href[j] == '&') {
            out += "&amp;";
        } else {
            appendPercent(out, href[j]);
        }
        i = j + 1;
    }
}

std::string statusLine(int code) {
    return "HTTP/1.1 " + std::to_string(code) + " " + std::string(StatusText(code));
}

namespace {

Result<void> element(xml::Writer& enc, const xml::Name& name, std::string_view text) {
    if (auto r = enc.Start(name); !r) return r;
    if (auto r = enc.Text(text); !r) return r;
    return enc.End(name);
}

// inner goes out as it stands, so it must already be well-formed XML; plain text belongs in
// element.
Result<void> rawElement(xml::Writer& enc, const xml::Name& name, std::string_view inner) {
    if (auto r = enc.Start(name); !r) return r;
    if (auto r = enc.Raw(inner); !r) return r;
    return enc.End(name);
}

// The closing parts shared by a propstat and a whole response. An empty status or description
// leaves its element out, but error is optional, so one that is set and empty still writes an
// empty element.
Result<void> writeTail(xml::Writer& enc, const std::string& status, const std::optional<std::string>& error,
                       const std::string& description) {
    if (!status.empty()) {
        if (auto r = element(enc, kStatus, status); !r) return r;
    }
    if (error) {
        if (auto r = rawElement(enc, kError, *error); !r) return r;
    }
    if (!description.empty()) return element(enc, kResponseDescription, description);
    return {};
}

Result<void> writeResponse(xml::Writer& enc, const response& r) {
    if (auto ok = enc.Start(kResponse); !ok) return ok;
    for (const std::string& h : r.Href) {
        if (auto ok = element(enc, kHref, h); !ok) return ok;
    }
    for (const propstat& ps : r.Propstat) {
        if (auto ok = enc.Start(kPropstat); !ok) return ok;
        if (auto ok = enc.Start(kProp); !ok) return ok;
        for (const Property& p : ps.Prop) {
            if (auto ok = enc.Start(p.XMLName, p.Lang); !ok) return ok;
            if (auto ok = enc.Raw(p.InnerXML); !ok) return ok;
            if (auto ok = enc.End(p.XMLName); !ok) return ok;
        }
        if (auto ok = enc.End(kProp); !ok) return ok;
        // A propstat always carries its status, even an empty one.
        if (auto ok = element(enc, kStatus, ps.Status); !ok) return ok;
        // The status is passed empty because it has just been written; passing ps.Status would
        // write it twice.
        if (auto ok = writeTail(enc, {}, ps.Error, ps.ResponseDescription); !ok) return ok;
        if (auto ok = enc.End(kPropstat); !ok) return ok;
    }
    if (auto ok = writeTail(enc, r.Status, r.Error, r.ResponseDescription); !ok) return ok;
    return enc.End(kResponse);
}

}  // namespace

// Only the propstats carry a status; the response's own stays empty, as write demands when there
// are propstats. With an empty pstats the record has neither, and write refuses it.
response makePropstatResponse(std::string_view href, std::vector<Propstat> pstats) {
    response r;
    r.Href.push_back(encodeHref(href));
    r.Propstat.reserve(pstats.size());
    for (Propstat& p : pstats) {
        propstat ps;
        ps.Prop = std::move(p.Props);
        ps.Status = statusLine(p.Status);
        if (!p.XMLError.empty()) ps.Error = std::move(p.XMLError);
        ps.ResponseDescription = std::move(p.ResponseDescription);
        r.Propstat.push_back(std::move(ps));
    }
    return r;
}

void startMultistatus(http::ResponseWriter& w) {
    w.Header().Set("Content-Type", "text/xml; charset=utf-8");
    w.SetStatus(207);
}

Result<void> multistatusWriter::writeHeader() {
    startMultistatus(w_);
    // The callback keeps this, so the multistatusWriter must not be moved once writing has begun.
    enc_.emplace([this](std::string_view piece) { return w_.Write(piece); }, 4096);
    return enc_->Raw(kMultistatusStart);
}

Result<void> multistatusWriter::write(const response& r) {
    if (r.Href.empty()) return Fail(std::string(kErrInvalidResponse));
    // With one href, exactly one of propstats and status must be present: both or neither makes
    // the two empty() results equal. With several hrefs there must be a status and no propstats.
    if (r.Href.size() == 1 ? r.Propstat.empty() == r.Status.empty() : r.Status.empty() || !r.Propstat.empty()) {
        return Fail(std::string(kErrInvalidResponse));
    }
    // Starting only after the checks leaves the answer's head untouched when the first response is
    // refused.
    if (!enc_) {
        if (auto ok = writeHeader(); !ok) return ok;
    }
    return writeResponse(*enc_, r);
}

// Without a written response this sends nothing and succeeds, so the caller still has to choose an
// answer. Otherwise the flush comes last, to push out what is still buffered, the closing tag
// included.
Result<void> multistatusWriter::close() {
    if (!enc_) return {};
    if (!responseDescription_.empty()) {
        if (auto r = element(*enc_, kResponseDescription, responseDescription_); !r) return r;
    }
    if (auto r = enc_->Raw(kMultistatusEnd); !r) return r;
    return enc_->Flush();
}

}  // namespace pellix::webdav
