/*
 * Builds the JSON of an engine's configuration and settings form, converting the form's items one
 * by one in their order.
 */
#include "storage/form.hpp"

namespace pellix::storage {

util::Json ToJson(const Config& c) {
    util::Json j = util::Json::object();
    j["name"] = c.Name;
    j["direct"] = c.Direct;
    return j;
}

util::Json ToJson(const FormItem& item) {
    util::Json j = util::Json::object();
    j["name"] = item.Name;
    j["etype"] = item.Etype;
    j["dvalue"] = item.Dvalue;
    j["options"] = item.Options;
    j["required"] = item.Required;
    j["tip"] = item.Tip;
    return j;
}

util::Json ToJson(const Form& form) {
    // Made an array up front, so that a form without items gives [] and not null.
    util::Json items = util::Json::array();
    for (const FormItem& item : form.Extra) items.push_back(ToJson(item));
    util::Json j = util::Json::object();
    j["extra"] = std::move(items);
    return j;
}

}  // namespace pellix::storage
