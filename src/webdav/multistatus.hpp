#pragma once
// The multistatus answer: response records and the writer that streams
// them as one document, one response at a time through a 4096-byte buffer.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/response.hpp"
#include "util/result.hpp"
#include "webdav/props.hpp"
#include "webdav/xml/writer.hpp"

namespace pellix::webdav {

struct propstat {
    std::vector<Property> Prop;
    std::string Status;
    std::optional<std::string> Error;  // inner XML of D:error
    std::string ResponseDescription;
};

struct response {
    std::vector<std::string> Href;
    std::vector<propstat> Propstat;
    std::string Status;
    std::optional<std::string> Error;
    std::string ResponseDescription;
};

// The response for one href (percent-encoded here) with its property lists.
response makePropstatResponse(std::string_view href, std::vector<Propstat> pstats);

// An href percent-encoded as a URL path.
std::string encodeHref(std::string_view href);
// encodeHref's result escaped as XML text, appended to out in one pass.
void AppendHref(std::string& out, std::string_view href);
// "HTTP/1.1 200 OK" and the like.
std::string statusLine(int code);

// Sets the head of a 207 answer; what the document begins and ends with.
void startMultistatus(http::ResponseWriter& w);
inline constexpr std::string_view kMultistatusStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><D:multistatus xmlns:D=\"DAV:\">";
inline constexpr std::string_view kMultistatusEnd = "</D:multistatus>";

// Streams one 207 document. Lives for one request; not safe to share.
class multistatusWriter {
public:
    explicit multistatusWriter(http::ResponseWriter& w) : w_(w) {}

    // The first call sends the status, the head and the document's start.
    Result<void> write(const response& r);
    // Ends the document if one was begun.
    Result<void> close();

private:
    Result<void> writeHeader();

    http::ResponseWriter& w_;
    std::string responseDescription_;
    std::optional<xml::Writer> enc_;
};

}  // namespace pellix::webdav
