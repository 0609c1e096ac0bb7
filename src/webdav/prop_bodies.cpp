/*
 * Parses the XML bodies of PROPFIND and PROPPATCH into a propfind record and an ordered list of
 * Proppatch. Both readers pull tokens from one xml::Reader, and each helper picks up just after a
 * start tag and consumes everything through the matching end tag. That is what lets each loop take
 * the next end tag it sees as the end of its own element, so a new branch must either read its
 * element to the end or skip it. Malformed XML and a wrong structure both come back as an Outcome
 * with status 400.
 */
#include "webdav/prop_bodies.hpp"

#include <utility>

#include "webdav/errors.hpp"
#include "webdav/request_body.hpp"

namespace pellix::webdav {

namespace {

// shown stays false, so the text reaches only the log and the client sees just the 400. Reader
// errors pass their own text; structural ones use the default.
Outcome invalidPropfind(std::string text = std::string(kErrInvalidPropfind)) { return {400, std::move(text)}; }

// The children of a prop or include element: at least one, each empty.
std::expected<void, Outcome> readNames(xml::Reader& r, std::vector<xml::Name>& out) {
    // Kept apart from out.empty() because out may already hold names from an earlier prop element;
    // an empty second one is still refused.
    bool any = false;
    for (;;) {
        auto t = r.NextSignificant();
        if (!t) return std::unexpected(invalidPropfind(t.error().text));
        if (t->IsEnd()) break;
        if (!t->IsStart()) continue;  // text between the names
        any = true;
        out.push_back(t->name);
        // The very next token must close the name, so text or a child element inside it is
        // refused.
        auto end = r.NextSignificant();
        if (!end) return std::unexpected(invalidPropfind(end.error().text));
        if (!end->IsEnd()) return std::unexpected(invalidPropfind());
    }
    if (!any) return std::unexpected(invalidPropfind());
    return {};
}

}  // namespace

std::expected<propfind, Outcome> readPropfind(const http::Request& req) {
    xml::Reader r(requestBody(req));
    auto root = r.NextSignificant();
    if (!root) {
        // Only an input of zero bytes counts as having no body. One that ends after some bytes but
        // before a root element is an error.
        if (root.error().kind == xml::FailureKind::EndOfInput) {
            // No body at all asks for every property.
            if (r.BytesRead() == 0) {
                propfind all;
                all.Allprop = true;
                return all;
            }
            return std::unexpected(invalidPropfind());
        }
        return std::unexpected(invalidPropfind(root.error().text));
    }
    if (!root->IsStart() || !root->name.Is(xml::kDAV, "propfind")) return std::unexpected(invalidPropfind());
    propfind pf;
    for (;;) {
        auto t = r.NextSignificant();
        if (!t) return std::unexpected(invalidPropfind(t.error().text));
        if (t->IsEnd()) break;
        if (!t->IsStart()) continue;
        // Starts out as success, so a branch only has to set it on failure. Elements not known
        // here are skipped with all they contain instead of failing the request.
        std::expected<void, Outcome> ok;
        if (t->name.Is(xml::kDAV, "allprop")) {
            pf.Allprop = true;
            if (auto s = r.Skip(); !s) ok = std::unexpected(invalidPropfind(s.error().text));
        } else if (t->name.Is(xml::kDAV, "propname")) {
            pf.Propname = true;
            if (auto s = r.Skip(); !s) ok = std::unexpected(invalidPropfind(s.error().text));
        } else if (t->name.Is(xml::kDAV, "prop")) {
            pf.HasProp = true;
            ok = readNames(r, pf.Prop);
        } else if (t->name.Is(xml::kDAV, "include")) {
            pf.HasInclude = true;
            ok = readNames(r, pf.Include);
        } else if (auto s = r.Skip(); !s) {
            ok = std::unexpected(invalidPropfind(s.error().text));
        }
        if (!ok) return std::unexpected(ok.error());
    }
    // Three shapes pass: propname alone, prop alone, and allprop with or without include. So prop
    // beside allprop, include without allprop, and an empty propfind all give 400.
    const bool valid = (pf.Propname && !pf.Allprop && !pf.HasProp && !pf.HasInclude) ||
                       (pf.HasProp && !pf.Allprop && !pf.Propname && !pf.HasInclude) ||
                       (pf.Allprop && !pf.HasProp && !pf.Propname);
    if (!valid) return std::unexpected(invalidPropfind());
    return pf;
}

namespace {

Outcome invalidProppatch(std::string text = std::string(kErrInvalidProppatch)) { return {400, std::move(text)}; }

// One property of a prop element; hasContent tells whether anything but
// comments and instructions stands inside it.
std::expected<Property, Outcome> readProperty(xml::Reader& r, const xml::Token& start, std::string_view lang,
                                              bool& hasContent) {
    // The property's own xml:lang wins over the one on the enclosing prop: under a prop marked
    // "en", a property marked "de" keeps "de" and an unmarked one gets "en".
    Property p{start.name, std::string(start.AttrValue(xml::kXMLNamespace, "lang")), {}};
    if (p.Lang.empty()) p.Lang = lang;
    hasContent = false;
    // The start tag is already consumed, hence depth 1. For <a>x<b>y</b></a> the depth goes 1 at
    // x, 2 at <b> and y, 1 at </b> and 0 at </a>, which leaves InnerXML as x<b>y</b>.
    for (int depth = 1; depth > 0;) {
        auto t = r.Next();
        if (!t) return std::unexpected(invalidProppatch(t.error().text));
        if (t->IsStart()) ++depth;
        if (t->IsEnd()) --depth;
        if (depth > 0 && (t->IsStart() || t->kind == xml::TokenKind::CharData)) hasContent = true;
        if (t->IsStart() || t->IsEnd() || t->kind == xml::TokenKind::CharData) {
            // Copies the token's source text, so the value keeps the client's own spelling;
            // comments and instructions are dropped. The condition leaves out only the property's
            // own end tag, the one that brings depth to 0.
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
        if (!t) return std::unexpected(invalidProppatch(t.error().text));
        if (t->IsEnd()) break;
        if (!t->IsStart()) continue;
        any = true;
        bool hasContent = false;
        auto p = readProperty(r, *t, lang, hasContent);
        if (!p) return std::unexpected(p.error());
        // Nothing can be removed with a value.
        if (removing && hasContent) return std::unexpected(invalidProppatch());
        out.push_back(std::move(*p));
    }
    if (!any) return std::unexpected(invalidProppatch());
    return {};
}

}  // namespace

// Patches keep document order, with each set or remove as its own entry. Unlike readPropfind, a
// missing body is an error here, since there is no default update to fall back on.
std::expected<std::vector<Proppatch>, Outcome> readProppatch(const http::Request& req) {
    xml::Reader r(requestBody(req));
    auto root = r.NextSignificant();
    if (!root) return std::unexpected(invalidProppatch(root.error().text));
    if (!root->IsStart() || !root->name.Is(xml::kDAV, "propertyupdate")) return std::unexpected(invalidProppatch());
    std::vector<Proppatch> patches;
    for (;;) {
        auto t = r.NextSignificant();
        if (!t) return std::unexpected(invalidProppatch(t.error().text));
        if (t->IsEnd()) break;
        if (!t->IsStart()) continue;
        const bool removing = t->name.Is(xml::kDAV, "remove");
        // Stricter than the propfind loop: an unknown element directly under the root fails the
        // whole request, while one inside set or remove is skipped below.
        if (!removing && !t->name.Is(xml::kDAV, "set")) return std::unexpected(invalidProppatch());
        Proppatch patch;
        patch.Remove = removing;
        for (;;) {
            auto child = r.NextSignificant();
            if (!child) return std::unexpected(invalidProppatch(child.error().text));
            if (child->IsEnd()) break;
            if (!child->IsStart()) continue;
            if (child->name.Is(xml::kDAV, "prop")) {
                // Several prop elements in one set or remove add to the same patch, in order.
                if (auto ok = readProps(r, *child, removing, patch.Props); !ok) return std::unexpected(ok.error());
            } else if (auto s = r.Skip(); !s) {
                return std::unexpected(invalidProppatch(s.error().text));
            }
        }
        // A set or remove with no prop child still adds a patch, with empty Props, and a root with
        // no children returns an empty list; callers must expect both.
        patches.push_back(std::move(patch));
    }
    return patches;
}

}  // namespace pellix::webdav
