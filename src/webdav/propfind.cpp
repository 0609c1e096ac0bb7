#include <functional>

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

    multistatusWriter mw(c.writer);
    auto visit = [&](const std::string& name, const msg::Finfo& info) -> Result<void> {
        std::vector<Propstat> pstats;
        if (pf->Propname) {
            Propstat names(200);
            for (xml::Name& n : propnamesOverride(name, info)) names.Props.push_back(Property{std::move(n), {}, {}});
            pstats.push_back(std::move(names));
        } else if (pf->Allprop) {
            pstats = allpropOverride(name, info, pf->Include);
        } else {
            pstats = propsOverride(name, info, pf->Prop);
        }
        std::string href = slashClean(Prefix + "/" + name);
        if (info.IsDir() && href != "/") href += '/';
        return mw.write(makePropstatResponse(href, std::move(pstats)));
    };
    Result<void> walked = walkFSOverride(depth, *path, *entry, visit);
    Result<void> closed = mw.close();
    if (!walked) return {500, walked.error().text};
    if (!closed) return {500, closed.error().text};
    return {};
}

}  // namespace pellix::webdav
