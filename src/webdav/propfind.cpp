#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "logic/tree.hpp"
#include "webdav/errors.hpp"
#include "webdav/handler.hpp"
#include "webdav/multistatus.hpp"
#include "webdav/prop_bodies.hpp"
#include "webdav/props.hpp"
#include "webdav/xml/writer.hpp"
#include "webdav/walk.hpp"

namespace pellix::webdav {

namespace {

// Answer bytes one step of the walk writes before it lets the connection
// send them. Each step is one write to the socket: a 1,000-entry answer
// leaves in a dozen writes rather than fifty, while a slow reader still
// holds no more than one step.
constexpr std::size_t kStepBytes = 32 * 1024;

// The properties of one kind of entry (file or folder) as the answer
// writes them: tags spelled out once per request, values per entry.
struct EntryForm {
    struct Found {
        std::string start;
        std::string end;
        PropValue value;  // null: the name alone
    };
    std::vector<Found> found;
    std::string missing;  // the missing names' empty elements, together
    bool anyMissing = false;

    explicit EntryForm(const PropPlan& plan) {
        for (const PropPlan::Found& f : plan.found) {
            Found form{{}, {}, f.value};
            xml::AppendStartTag(form.start, f.name);
            xml::AppendEndTag(form.end, f.name);
            found.push_back(std::move(form));
        }
        for (const xml::Name& n : plan.missing) {
            xml::AppendStartTag(missing, n);
            xml::AppendEndTag(missing, n);
        }
        anyMissing = !plan.missing.empty();
    }

    // One response, exactly as the multistatus writer would write the
    // records of the plan.
    void Append(std::string& out, std::string_view href, std::string_view name, const msg::Finfo& entry) const {
        static constexpr std::string_view kOpen = "<D:propstat><D:prop>";
        static constexpr std::string_view kOk = "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>";
        static constexpr std::string_view kNotFound =
            "</D:prop><D:status>HTTP/1.1 404 Not Found</D:status></D:propstat>";
        out += "<D:response><D:href>";
        AppendHref(out, href);
        out += "</D:href>";
        // Properties that turn out not to apply to this entry (the quota
        // outside local storages) move to the missing ones; the list holds
        // nothing, and costs nothing, while none does.
        std::vector<const Found*> declined;
        if (!found.empty() || !anyMissing) {
            const std::size_t okStart = out.size();
            out += kOpen;
            for (const Found& f : found) {
                const std::size_t mark = out.size();
                out += f.start;
                if (f.value != nullptr && !f.value(out, name, entry)) {
                    out.resize(mark);
                    declined.push_back(&f);
                    continue;
                }
                out += f.end;
            }
            if (!found.empty() && declined.size() == found.size()) {
                out.resize(okStart);
            } else {
                out += kOk;
            }
        }
        if (anyMissing || !declined.empty()) {
            out += kOpen;
            for (const Found* f : declined) {
                out += f->start;
                out += f->end;
            }
            out += missing;
            out += kNotFound;
        }
        out += "</D:response>";
    }
};

PropPlan planFor(const propfind& pf, bool isDir) {
    if (pf.Propname) return PropPlan::Names(isDir);
    if (pf.Allprop) return PropPlan::Allprop(pf.Include, isDir);
    return PropPlan::Props(pf.Prop, isDir);
}

// One PROPFIND answer in progress: the walk and the forms of its entries.
// It lives in the handler and then in the answer's producer, which the
// event loop calls whenever the client has taken most of what was written:
// a slow reader holds no thread, and the answer holds one window of bytes,
// the current path and one listing per level. Not safe to share; the writer
// outlives it.
class PropfindAnswer {
public:
    PropfindAnswer(std::string_view urlPrefix, http::ResponseWriter& w, const propfind& pf, int depth,
                   std::string path, msg::FileInfo entry, SealedPath sealed)
        : hrefRoot_(slashClean(urlPrefix)), w_(w), file_(planFor(pf, false)), folder_(planFor(pf, true)),
          walk_(depth, std::move(path), std::move(entry), std::move(sealed)) {}

    // Writes entries until about kStepBytes are ready: true while more
    // follow. Once the walk is over, or a listing failed, the document is
    // closed and done() tells how the request ended. An error means the
    // answer could not be written: the client is gone.
    Result<bool> Step() {
        const WalkVisit visit = [this](const std::string& name, const msg::Finfo& info) -> Result<void> {
            this->visit(name, info);
            return {};
        };
        // The piece lives only for this step: between steps an answer
        // holds no buffer of its own, whatever the number of readers.
        std::string out;
        out.reserve(kStepBytes + 4096);
        out_ = &out;
        bool more = true;
        while (more && out.size() < kStepBytes) {
            auto stepped = walk_.Step(visit);
            if (!stepped) {
                // The responses written so far still get a complete
                // document, with nothing after it.
                done_ = Outcome{0, stepped.error().text};
                more = false;
            } else {
                more = *stepped;
            }
        }
        if (!more) out += kMultistatusEnd;
        out_ = nullptr;
        auto written = w_.Write(out);
        if (!written) return Fail(written.error());
        return more;
    }
    const Outcome& done() const { return done_; }

private:
    void visit(const std::string& name, const msg::Finfo& info) {
        if (!begun_) {
            begun_ = true;
            startMultistatus(w_);
            *out_ += kMultistatusStart;
        }
        // The prefix joined with the clean walk path, as slashClean would;
        // the buffer is reused from entry to entry.
        if (name == "/") {
            href_.assign(hrefRoot_);
        } else if (hrefRoot_ == "/") {
            href_.assign(name);
        } else {
            href_.assign(hrefRoot_).append(name);
        }
        if (info.IsDir() && href_ != "/") href_ += '/';
        (info.IsDir() ? folder_ : file_).Append(*out_, href_, name, info);
    }

    const std::string hrefRoot_;  // the href of the handler path "/"
    http::ResponseWriter& w_;
    const EntryForm file_;
    const EntryForm folder_;
    TreeWalk walk_;
    std::string* out_ = nullptr;  // the piece of the step running
    std::string href_;            // the href of the entry being written
    bool begun_ = false;
    Outcome done_;
};

}  // namespace

Outcome Handler::handlePropfindOverride(http::Context& c, const Access& access) const {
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
    // A whole subtree may be any size, and links can make it endless (RFC
    // 4918 9.1: refused with this precondition where not offered). A file's
    // depth changes nothing, so it is answered, as Apache answers it.
    if (depth == kInfiniteDepth && !InfiniteDepth && entry->IsDir()) {
        static constexpr std::string_view kFiniteDepth =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<D:error xmlns:D=\"DAV:\"><D:propfind-finite-depth/></D:error>";
        c.writer.SetStatus(403);
        c.writer.Header().Set("Content-Type", "application/xml; charset=utf-8");
        c.writer.Header().Set("Content-Length", std::to_string(kFiniteDepth.size()));
        if (auto w = c.writer.Write(kFiniteDepth); !w) return {0, w.error().text};
        return {0, "webdav: infinite depth is off"};
    }
    auto pf = readPropfind(c.request);
    if (!pf) return pf.error();

    // The first step runs here: a small answer is complete before the
    // handler returns and leaves with its length.
    auto answer = std::make_shared<PropfindAnswer>(urlPrefix(c.request), c.writer, *pf, depth,
                                                   std::move(*path), std::move(*entry), access.sealed);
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
