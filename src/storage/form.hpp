#pragma once
// What the administration client needs to draw an engine's settings form.

#include <string>
#include <vector>

#include "util/json.hpp"

namespace pellix::storage {

// Fixed per engine for the life of the process.
struct Config {
    std::string Name;
    bool Direct = false;   // links are local files the server streams itself
    bool NoCache = false;  // listings and links are never cached
};

struct FormItem {
    std::string Name;     // the setting's JSON key
    std::string Etype;    // "input", "select" or "textarea"
    std::string Dvalue;   // default shown in an empty form
    std::string Options;  // choices of a "select", comma-separated
    bool Required = false;
    bool Tip = false;     // the client has a help text for this setting
};

struct Form {
    std::vector<FormItem> Extra;
};

util::Json ToJson(const Config& c);  // NoCache stays server-side
util::Json ToJson(const FormItem& item);
util::Json ToJson(const Form& form);  // an engine without settings gives "extra": []

}  // namespace pellix::storage
