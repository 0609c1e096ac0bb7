#pragma once
// The XML bodies of PROPFIND and PROPPATCH, read into what the methods act
// on. Stateless; each call reads one request's body.

#include <expected>
#include <vector>

#include "http/request.hpp"
#include "webdav/outcome.hpp"
#include "webdav/props.hpp"
#include "webdav/xml/reader.hpp"

namespace pellix::webdav {

struct propfind {
    bool Allprop = false;
    bool Propname = false;
    bool HasProp = false;
    bool HasInclude = false;
    std::vector<xml::Name> Prop;
    std::vector<xml::Name> Include;
};

// No body at all asks for every property; 400 for anything that is not one
// well-formed propfind element with a valid combination of children.
std::expected<propfind, Outcome> readPropfind(const http::Request& req);

struct Proppatch {
    bool Remove = false;
    std::vector<Property> Props;
};

// The set and remove instructions in order; 400 for a body that is not one
// well-formed propertyupdate element, or a remove that carries a value.
std::expected<std::vector<Proppatch>, Outcome> readProppatch(const http::Request& req);

}  // namespace pellix::webdav
