#include "webdav/errors.hpp"
#include "webdav/handler.hpp"
#include "webdav/multistatus.hpp"
#include "webdav/props.hpp"
#include "webdav/request_body.hpp"

namespace pellix::webdav {

namespace {

struct Proppatch {
    bool Remove = false;
    std::vector<Property> Props;
};

Outcome invalid(std::string text = std::string(kErrInvalidProppatch)) { return {400, std::move(text)}; }

// One property of a prop element; hasContent tells whether anything but
// comments and instructions stands inside it.
std::expected<Property, Outcome> readProperty(xml::Reader& r, const xml::Token& start, std::string_view lang,
                                              bool& hasContent) {
    Property p{start.name, std::string(start.AttrValue(xml::kXMLNamespace, "lang")), {}};
    if (p.Lang.empty()) p.Lang = lang;
    hasContent = false;
    for (int depth = 1; depth > 0;) {
        auto t = r.Next();
        if (!t) return std::unexpected(invalid(t.error().text));
        if (t->IsStart()) ++depth;
        if (t->IsEnd()) --depth;
        if (depth > 0 && (t->IsStart() || t->kind == xml::TokenKind::CharData)) hasContent = true;
        if (t->IsStart() || t->IsEnd() || t->kind == xml::TokenKind::CharData) {
            if (depth > 0 || !t->IsEnd()) p.InnerXML += r.Slice(t->begin, t->end);
        }
    }
    return p;
}

// The children of a prop element: at least one.
std::expected<void, Outcome> readProps(xml::Reader& r, const xml::Token& prop, bool removing,
                                       std::vector<Property>& out) {
    const std::string_view lang = prop.AttrValue(xml::kXMLNamespace, "lang");
    bool any = false;
    for (;;) {
        auto t = r.NextSignificant();
        if (!t) return std::unexpected(invalid(t.error().text));
        if (t->IsEnd()) break;
        if (!t->IsStart()) continue;
        any = true;
        bool hasContent = false;
        auto p = readProperty(r, *t, lang, hasContent);
        if (!p) return std::unexpected(p.error());
        // Nothing can be removed with a value.
        if (removing && hasContent) return std::unexpected(invalid());
        out.push_back(std::move(*p));
    }
    if (!any) return std::unexpected(invalid());
    return {};
}

std::expected<std::vector<Proppatch>, Outcome> readProppatch(const http::Request& req) {
    xml::Reader r(requestBody(req));
    auto root = r.NextSignificant();
    if (!root) return std::unexpected(invalid(root.error().text));
    if (!root->IsStart() || !root->name.Is(xml::kDAV, "propertyupdate")) return std::unexpected(invalid());
    std::vector<Proppatch> patches;
    for (;;) {
        auto t = r.NextSignificant();
        if (!t) return std::unexpected(invalid(t.error().text));
        if (t->IsEnd()) break;
        if (!t->IsStart()) continue;
        const bool removing = t->name.Is(xml::kDAV, "remove");
        if (!removing && !t->name.Is(xml::kDAV, "set")) return std::unexpected(invalid());
        Proppatch patch;
        patch.Remove = removing;
        for (;;) {
            auto child = r.NextSignificant();
            if (!child) return std::unexpected(invalid(child.error().text));
            if (child->IsEnd()) break;
            if (!child->IsStart()) continue;
            if (child->name.Is(xml::kDAV, "prop")) {
                if (auto ok = readProps(r, *child, removing, patch.Props); !ok) return std::unexpected(ok.error());
            } else if (auto s = r.Skip(); !s) {
                return std::unexpected(invalid(s.error().text));
            }
        }
        patches.push_back(std::move(patch));
    }
    return patches;
}

// Nothing is stored: live properties are refused as protected (and the
// rest fails with them), any other property as one the mirror directory
// cannot keep.
std::expected<std::vector<Propstat>, Outcome> patch(FileSystem& fs, const std::string& name,
                                                    const std::vector<Proppatch>& patches) {
    Propstat live(403, "<D:cannot-modify-protected-property xmlns:D=\"DAV:\"/>");
    Propstat other(424);
    for (const Proppatch& p : patches) {
        for (const Property& prop : p.Props) {
            (isLiveProperty(prop.XMLName) ? live : other).Props.push_back(Property{prop.XMLName, {}, {}});
        }
    }
    if (!live.Props.empty()) return makePropstats(std::move(live), std::move(other));
    auto f = fs.OpenFile(name, OpenMode::ReadWrite, 0);
    if (!f) return std::unexpected(Outcome{500, f.error().message()});
    other.Status = 403;
    return std::vector<Propstat>{std::move(other)};
}

}  // namespace

Outcome Handler::handleProppatch(http::Context& c) const {
    auto path = stripPrefix(c.request.path);
    if (!path) return path.error();
    auto held = confirmLocks(c.request, *path, {});
    if (!held) return held.error();
    if (auto st = FileSystem->Stat(*path); !st) return {IsNotExist(st.error()) ? 404 : 405, st.error().message()};
    auto patches = readProppatch(c.request);
    if (!patches) return patches.error();
    auto pstats = patch(*FileSystem, *path, *patches);
    if (!pstats) return pstats.error();

    multistatusWriter mw(c.writer);
    if (auto w = mw.write(makePropstatResponse(c.request.path, std::move(*pstats))); !w) return {500, w.error().text};
    if (auto closed = mw.close(); !closed) return {500, closed.error().text};
    return {};
}

}  // namespace pellix::webdav
