#pragma once
// Properties of entries: the live-property table, the records of property
// lists with a status, and how a list of names becomes them.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "msg/fileinfo.hpp"
#include "webdav/xml/reader.hpp"

namespace pellix::webdav {

struct Property {
    xml::Name XMLName;
    std::string Lang;      // written as xml:lang when not empty
    std::string InnerXML;  // placed inside the element as it stands
};

struct Propstat {
    explicit Propstat(int status = 200, std::string xmlError = {}) : Status(status), XMLError(std::move(xmlError)) {}

    std::vector<Property> Props;
    int Status;
    std::string XMLError;  // inner XML of an error element; may be empty
    std::string ResponseDescription;
};

// Appends the value of a live property for an entry under its handler path,
// as inner XML. False (with nothing appended) when the property does not
// apply to this entry after all, which lists it as missing: the quota of a
// path outside local storages.
using PropValue = bool (*)(std::string& out, std::string_view name, const msg::Finfo& entry);

// What a PROPFIND asks of every entry of one kind (file or folder), decided
// once per request rather than per entry: the names found, each with its
// value function (null where names are listed without values), then the
// names missing. Read-only once built.
struct PropPlan {
    struct Found {
        xml::Name name;
        PropValue value;
    };
    std::vector<Found> found;       // listed under 200
    std::vector<xml::Name> missing;  // listed under 404, with empty values

    // The live properties that apply, without values (propname); the quota
    // properties only when asked for by name (RFC 4331: not in allprop).
    static PropPlan Names(bool isDir);
    // The requested names in request order (prop).
    static PropPlan Props(const std::vector<xml::Name>& requested, bool isDir);
    // Every live property that applies, then the include names not among
    // them (allprop).
    static PropPlan Allprop(const std::vector<xml::Name>& include, bool isDir);

    // The property lists of one entry, in makePropstats order.
    std::vector<Propstat> Propstats(std::string_view name, const msg::Finfo& entry) const;
};

// Whether the name is one of the live properties (those without a value
// too); clients may change none of them.
bool isLiveProperty(const xml::Name& name);

// The names of the live properties that apply to the entry, in table order.
std::vector<xml::Name> propnamesOverride(std::string_view name, const msg::Finfo& entry);

// The values of the requested names: those live and applying under 200,
// the rest under 404 with empty values.
std::vector<Propstat> propsOverride(std::string_view name, const msg::Finfo& entry,
                                    const std::vector<xml::Name>& requested);

// Every applying live property, then the include names not among them.
std::vector<Propstat> allpropOverride(std::string_view name, const msg::Finfo& entry,
                                      const std::vector<xml::Name>& include);

// x then y, each only when it lists properties; an empty 200 when neither does.
std::vector<Propstat> makePropstats(Propstat x, Propstat y);

}  // namespace pellix::webdav
