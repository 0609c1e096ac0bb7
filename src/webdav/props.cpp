#include "webdav/props.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "http/fileserve.hpp"
#include "http/mime.hpp"
#include "webdav/etag.hpp"
#include "webdav/file_system.hpp"
#include "webdav/quota.hpp"
#include "webdav/xml/writer.hpp"

namespace pellix::webdav {

namespace {

struct LiveProp {
    std::string_view local;
    PropValue value;  // null: never given
    bool forFolders;
    bool onlyByName = false;  // left out of propname and allprop
};

bool resourceType(std::string& out, std::string_view, const msg::Finfo& e) {
    if (e.IsDir()) out += "<D:collection xmlns:D=\"DAV:\"/>";
    return true;
}

// Whether a name cleans to "/". Without "..", only empty and "." elements
// go, so a name with any other character names something below the root.
bool isRoot(std::string_view name) {
    if (name.find("..") == std::string_view::npos && name.find_first_not_of("/.") != std::string_view::npos) {
        return false;
    }
    return slashClean(name) == "/";
}

// Escaped as XML text: names of ASCII letters, digits, space and "_+,-./"
// come out as they are.
bool displayName(std::string& out, std::string_view name, const msg::Finfo& e) {
    if (!isRoot(name)) xml::AppendEscaped(out, e.GetName());
    return true;
}

void appendNumber(std::string& out, auto number) {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
    (void)ec;
    out.append(digits, end);
}

bool contentLength(std::string& out, std::string_view, const msg::Finfo& e) {
    appendNumber(out, e.GetSize());
    return true;
}

// Entries of one folder often share their second: the last date written
// on this thread is kept rather than formatted again.
bool lastModified(std::string& out, std::string_view, const msg::Finfo& e) {
    thread_local std::int64_t lastSeconds = 0;
    thread_local std::string lastText;
    const std::int64_t seconds = e.ModTime().unixSeconds;
    if (lastText.empty() || seconds != lastSeconds) {
        lastText.assign(http::FormatHTTPDateText(seconds).view());
        lastSeconds = seconds;
    }
    out += lastText;
    return true;
}

// The type a GET of the file sends, unknown extensions included: a client
// that trusts one must not be told another by the other.
bool contentType(std::string& out, std::string_view, const msg::Finfo& e) {
    out += http::MimeTypeByExtension(http::FileExtension(e.GetName()));
    return true;
}

bool etag(std::string& out, std::string_view, const msg::Finfo& e) {
    AppendEntityTag(out, e.ModTime(), e.GetSize());
    return true;
}

bool supportedLock(std::string& out, std::string_view, const msg::Finfo&) {
    out += "<D:lockentry xmlns:D=\"DAV:\"><D:lockscope><D:exclusive/></D:lockscope>"
           "<D:locktype><D:write/></D:locktype></D:lockentry>";
    return true;
}

// The figures of the file system under a local storage (Finder's free
// space, rclone about): what may still be written and what is used.
bool quotaAvailable(std::string& out, std::string_view name, const msg::Finfo&) {
    const auto q = QuotaOf(name);
    if (q) appendNumber(out, q->availableBytes);
    return q.has_value();
}

bool quotaUsed(std::string& out, std::string_view name, const msg::Finfo&) {
    const auto q = QuotaOf(name);
    if (q) appendNumber(out, q->usedBytes);
    return q.has_value();
}

constexpr std::array<LiveProp, 12> kLiveProps{{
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
    {"quota-available-bytes", quotaAvailable, true, true},
    {"quota-used-bytes", quotaUsed, true, true},
}};

// The row of a name that applies to the entry, or null.
const LiveProp* applying(const xml::Name& n, bool isDir) {
    if (n.Space != xml::kDAV) return nullptr;
    for (const LiveProp& p : kLiveProps) {
        if (p.local == n.Local) return p.value != nullptr && (p.forFolders || !isDir) ? &p : nullptr;
    }
    return nullptr;
}

}  // namespace

bool isLiveProperty(const xml::Name& name) {
    return name.Space == xml::kDAV &&
           std::ranges::any_of(kLiveProps, [&](const LiveProp& p) { return p.local == name.Local; });
}

PropPlan PropPlan::Names(bool isDir) {
    PropPlan plan;
    for (const LiveProp& p : kLiveProps) {
        if (p.value != nullptr && !p.onlyByName && (p.forFolders || !isDir)) {
            plan.found.push_back(Found{xml::Name{std::string(xml::kDAV), std::string(p.local)}, nullptr});
        }
    }
    return plan;
}

PropPlan PropPlan::Props(const std::vector<xml::Name>& requested, bool isDir) {
    PropPlan plan;
    for (const xml::Name& n : requested) {
        if (const LiveProp* p = applying(n, isDir)) {
            plan.found.push_back(Found{n, p->value});
        } else {
            plan.missing.push_back(n);
        }
    }
    return plan;
}

PropPlan PropPlan::Allprop(const std::vector<xml::Name>& include, bool isDir) {
    std::vector<xml::Name> names;
    for (Found& f : Names(isDir).found) names.push_back(std::move(f.name));
    for (const xml::Name& n : include) {
        if (std::ranges::find(names, n) == names.end()) names.push_back(n);
    }
    return Props(names, isDir);
}

std::vector<Propstat> PropPlan::Propstats(std::string_view name, const msg::Finfo& entry) const {
    Propstat ok(200);
    Propstat notFound(404);
    for (const Found& f : found) {
        std::string value;
        if (f.value != nullptr && !f.value(value, name, entry)) {
            notFound.Props.push_back(Property{f.name, {}, {}});
            continue;
        }
        ok.Props.push_back(Property{f.name, {}, std::move(value)});
    }
    for (const xml::Name& n : missing) notFound.Props.push_back(Property{n, {}, {}});
    return makePropstats(std::move(ok), std::move(notFound));
}

std::vector<xml::Name> propnamesOverride(std::string_view, const msg::Finfo& entry) {
    std::vector<xml::Name> names;
    for (PropPlan::Found& f : PropPlan::Names(entry.IsDir()).found) names.push_back(std::move(f.name));
    return names;
}

std::vector<Propstat> propsOverride(std::string_view name, const msg::Finfo& entry,
                                    const std::vector<xml::Name>& requested) {
    return PropPlan::Props(requested, entry.IsDir()).Propstats(name, entry);
}

std::vector<Propstat> allpropOverride(std::string_view name, const msg::Finfo& entry,
                                      const std::vector<xml::Name>& include) {
    return PropPlan::Allprop(include, entry.IsDir()).Propstats(name, entry);
}

std::vector<Propstat> makePropstats(Propstat x, Propstat y) {
    std::vector<Propstat> out;
    if (!x.Props.empty()) out.push_back(std::move(x));
    if (!y.Props.empty()) out.push_back(std::move(y));
    if (out.empty()) out.push_back(Propstat(200));
    return out;
}

}  // namespace pellix::webdav
