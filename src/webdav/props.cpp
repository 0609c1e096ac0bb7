#include "webdav/props.hpp"

#include <algorithm>
#include <array>

#include "http/fileserve.hpp"
#include "http/mime.hpp"
#include "webdav/etag.hpp"
#include "webdav/file_system.hpp"
#include "webdav/xml/writer.hpp"

namespace pellix::webdav {

namespace {

using ValueFunc = std::string (*)(std::string_view name, const msg::Finfo& entry);

struct LiveProp {
    std::string_view local;
    ValueFunc value;  // null: never given
    bool forFolders;
};

std::string resourceType(std::string_view, const msg::Finfo& e) {
    return e.IsDir() ? "<D:collection xmlns:D=\"DAV:\"/>" : "";
}

std::string displayName(std::string_view name, const msg::Finfo& e) {
    if (slashClean(name) == "/") return {};
    return escapeXML(e.GetName());
}

std::string contentLength(std::string_view, const msg::Finfo& e) { return std::to_string(e.GetSize()); }

std::string lastModified(std::string_view, const msg::Finfo& e) {
    return http::FormatHTTPDate(e.ModTime().unixSeconds);
}

std::string contentType(std::string_view, const msg::Finfo& e) {
    const std::string& n = e.GetName();
    std::size_t dot = n.rfind('.');
    if (dot == std::string::npos || n.find_first_of("/\\", dot) != std::string::npos) return {};
    std::string_view type = http::MimeTypeByExtension(std::string_view(n).substr(dot));
    return type == http::kDefaultMimeType ? std::string() : std::string(type);
}

std::string etag(std::string_view, const msg::Finfo& e) { return entityTag(e.ModTime(), e.GetSize()); }

std::string supportedLock(std::string_view, const msg::Finfo&) {
    return "<D:lockentry xmlns:D=\"DAV:\"><D:lockscope><D:exclusive/></D:lockscope>"
           "<D:locktype><D:write/></D:locktype></D:lockentry>";
}

constexpr std::array<LiveProp, 10> kLiveProps{{
    {"resourcetype", resourceType, true},
    {"displayname", displayName, true},
    {"getcontentlength", contentLength, false},
    {"getlastmodified", lastModified, true},
    {"getcontenttype", contentType, false},
    {"getetag", etag, false},
    {"supportedlock", supportedLock, true},
    {"creationdate", nullptr, false},
    {"getcontentlanguage", nullptr, false},
    {"lockdiscovery", nullptr, false},
}};

// The row of a name that applies to the entry, or null.
const LiveProp* applying(const xml::Name& n, const msg::Finfo& entry) {
    if (n.Space != xml::kDAV) return nullptr;
    for (const LiveProp& p : kLiveProps) {
        if (p.local == n.Local) return p.value != nullptr && (p.forFolders || !entry.IsDir()) ? &p : nullptr;
    }
    return nullptr;
}

}  // namespace

bool isLiveProperty(const xml::Name& name) {
    return name.Space == xml::kDAV &&
           std::ranges::any_of(kLiveProps, [&](const LiveProp& p) { return p.local == name.Local; });
}

std::vector<xml::Name> propnamesOverride(std::string_view, const msg::Finfo& entry) {
    std::vector<xml::Name> names;
    for (const LiveProp& p : kLiveProps) {
        if (p.value != nullptr && (p.forFolders || !entry.IsDir())) {
            names.push_back(xml::Name{std::string(xml::kDAV), std::string(p.local)});
        }
    }
    return names;
}

std::vector<Propstat> propsOverride(std::string_view name, const msg::Finfo& entry,
                                    const std::vector<xml::Name>& requested) {
    Propstat found(200);
    Propstat missing(404);
    for (const xml::Name& n : requested) {
        if (const LiveProp* p = applying(n, entry)) {
            found.Props.push_back(Property{n, {}, p->value(name, entry)});
        } else {
            missing.Props.push_back(Property{n, {}, {}});
        }
    }
    return makePropstats(std::move(found), std::move(missing));
}

std::vector<Propstat> allpropOverride(std::string_view name, const msg::Finfo& entry,
                                      const std::vector<xml::Name>& include) {
    std::vector<xml::Name> names = propnamesOverride(name, entry);
    for (const xml::Name& n : include) {
        if (std::ranges::find(names, n) == names.end()) names.push_back(n);
    }
    return propsOverride(name, entry, names);
}

std::vector<Propstat> makePropstats(Propstat x, Propstat y) {
    std::vector<Propstat> out;
    if (!x.Props.empty()) out.push_back(std::move(x));
    if (!y.Props.empty()) out.push_back(std::move(y));
    if (out.empty()) out.push_back(Propstat(200));
    return out;
}

std::string escapeXML(std::string_view s) {
    bool plain = std::ranges::all_of(s, [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
               std::string_view(" _+,-./").find(ch) != std::string_view::npos;
    });
    return plain ? std::string(s) : xml::Escape(s);
}

}  // namespace pellix::webdav
