#include <cstdint>
#include <functional>
#include <memory>

#include "logic/tree.hpp"
#include "webdav/errors.hpp"
#include "webdav/handler.hpp"
#include "webdav/multistatus.hpp"
#include "webdav/props.hpp"
#include "webdav/request_body.hpp"
#include "webdav/walk.hpp"

namespace pellix::webdav {

namespace {

struct propfind {
    bool Allprop = false;
    bool Propname = false;
    bool HasProp = false;
    bool HasInclude = false;
    std::vector<xml::Name> Prop;
    std::vector<xml::Name> Include;
};

Outcome invalid(std::string text = std::string(kErrInvalidPropfind)) { return {400, std::move(text)}; }

// The children of a prop or include element: at least one, each empty.
std::expected<void, Outcome> readNames(xml::Reader& r, std::vector<xml::Name>& out) {
    bool any = false;
    for (;;) {
        auto t = r.NextSignificant();
        if (!t) return std::unexpected(invalid(t.error().text));
        if (t->IsEnd()) break;
        if (!t->IsStart()) continue;  // text between the names
        any = true;
        out.push_back(t->name);
        auto end = r.NextSignificant();
        if (!end) return std::unexpected(invalid(end.error().text));
        if (!end->IsEnd()) return std::unexpected(invalid());
    }
    if (!any) return std::unexpected(invalid());
    return {};
}

}  // namespace

std::expected<propfind, Outcome> readPropfind(const http::Request& req) {
    xml::Reader r(requestBody(req));
    auto root = r.NextSignificant();
    if (!root) {
        if (root.error().kind == xml::FailureKind::EndOfInput) {
            // No body at all asks for every property.
            if (r.BytesRead() == 0) {
                propfind all;
                all.Allprop = true;
                return all;
            }
            return std::unexpected(invalid());
        }
        return std::unexpected(invalid(root.error().text));
    }
    if (!root->IsStart() || !root->name.Is(xml::kDAV, "propfind")) return std::unexpected(invalid());
    propfind pf;
    for (;;) {
        auto t = r.NextSignificant();
        if (!t) return std::unexpected(invalid(t.error().text));
        if (t->IsEnd()) break;
        if (!t->IsStart()) continue;
        std::expected<void, Outcome> ok;
        if (t->name.Is(xml::kDAV, "allprop")) {
            pf.Allprop = true;
            if (auto s = r.Skip(); !s) ok = std::unexpected(invalid(s.error().text));
        } else if (t->name.Is(xml::kDAV, "propname")) {
            pf.Propname = true;
            if (auto s = r.Skip(); !s) ok = std::unexpected(invalid(s.error().text));
        } else if (t->name.Is(xml::kDAV, "prop")) {
            pf.HasProp = true;
            ok = readNames(r, pf.Prop);
        } else if (t->name.Is(xml::kDAV, "include")) {
            pf.HasInclude = true;
            ok = readNames(r, pf.Include);
        } else if (auto s = r.Skip(); !s) {
            ok = std::unexpected(invalid(s.error().text));
        }
        if (!ok) return std::unexpected(ok.error());
    }
    const bool valid = (pf.Propname && !pf.Allprop && !pf.HasProp && !pf.HasInclude) ||
                       (pf.HasProp && !pf.Allprop && !pf.Propname && !pf.HasInclude) ||
                       (pf.Allprop && !pf.HasProp && !pf.Propname);
    if (!valid) return std::unexpected(invalid());
    return pf;
}

namespace {

// Answer bytes one step of the walk writes before it lets the connection
// send them.
constexpr std::uint64_t kStepBytes = 64 * 1024;

// One PROPFIND answer in progress: what was asked, the walk, and the
// document written so far. It lives in the handler and then in the
// answer's producer, which the event loop calls whenever the client has
// taken most of what was written: a slow reader holds no thread, and the
// answer holds one window of bytes, the current path and one listing per
// level. Not safe to share; the writer outlives it.
class PropfindAnswer {
public:
    PropfindAnswer(const Handler& h, http::ResponseWriter& w, propfind pf, int depth, std::string path,
                   msg::FileInfo entry)
        : h_(h), w_(w), pf_(std::move(pf)), walk_(depth, std::move(path), std::move(entry)), mw_(w) {}

    // Writes entries until about kStepBytes went out: true while more
    // follow. Once the walk is over, or a listing failed, the document is
    // closed and done() tells how the request ended.
    Result<bool> Step() {
        const std::uint64_t start = w_.BytesWritten();
        const WalkVisit visit = [this](const std::string& name, const msg::Finfo& info) { return this->visit(name, info); };
        while (w_.BytesWritten() - start < kStepBytes) {
            auto more = walk_.Step(visit);
            if (more && *more) continue;
            if (!more) {
                // A write that failed means the client is gone: nothing more
                // to send. A listing that failed ends the walk, and the
                // responses written so far still get a complete document,
                // with nothing after it.
                if (writeFailed_) return Fail(more.error());
                done_ = Outcome{0, more.error().text};
            }
            if (auto closed = mw_.close(); !closed) return Fail(closed.error());
            return false;
        }
        return true;
    }
    const Outcome& done() const { return done_; }

private:
    Result<void> visit(const std::string& name, const msg::Finfo& info) {
        std::vector<Propstat> pstats;
        if (pf_.Propname) {
            Propstat names(200);
            for (xml::Name& n : propnamesOverride(name, info)) names.Props.push_back(Property{std::move(n), {}, {}});
            pstats.push_back(std::move(names));
        } else if (pf_.Allprop) {
            pstats = allpropOverride(name, info, pf_.Include);
        } else {
            pstats = propsOverride(name, info, pf_.Prop);
        }
        std::string href = slashClean(h_.Prefix + "/" + name);
        if (info.IsDir() && href != "/") href += '/';
        auto written = mw_.write(makePropstatResponse(href, std::move(pstats)));
        if (!written) writeFailed_ = true;
        return written;
    }

    const Handler& h_;
    http::ResponseWriter& w_;
    propfind pf_;
    TreeWalk walk_;
    multistatusWriter mw_;
    Outcome done_;
    bool writeFailed_ = false;
};

}  // namespace

Outcome Handler::handlePropfindOverride(http::Context& c) const {
    auto path = stripPrefix(c.request.path);
    if (!path) return path.error();
    auto entry = logic::GetFile(*path);
    if (!entry) return {404, entry.error().text};
    int depth = kInfiniteDepth;
    if (auto h = c.request.headers.Get("Depth")) {
        auto d = parseDepth(*h);
        if (!d) return {400, std::string(kErrInvalidDepth)};
        depth = *d;
    }
    auto pf = readPropfind(c.request);
    if (!pf) return pf.error();

    // The first step runs here: a small answer is complete before the
    // handler returns and leaves with its length.
    auto answer = std::make_shared<PropfindAnswer>(*this, c.writer, std::move(*pf), depth,
                                                   std::move(*path), std::move(*entry));
    auto more = answer->Step();
    if (!more) return {500, more.error().text};
    if (!*more) return answer->done();
    const http::Request& req = c.request;
    c.writer.Stream([this, answer, &req](http::ResponseWriter& w) -> Result<bool> {
        auto more = answer->Step();
        if (more && !*more) finish(req, w, answer->done());
        return more;
    });
    return Outcome::Later();
}

}  // namespace pellix::webdav
