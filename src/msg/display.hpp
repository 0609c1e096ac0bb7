#pragma once
// Preview preferences as the administration client reads them.

#include <string>
#include <vector>

#include "model/records.hpp"
#include "util/json.hpp"

namespace pellix::msg {

// The extensions a display update may choose from, per preview kind.
struct DisplayTemplate {
    std::vector<std::string> Video;
    std::vector<std::string> Picture;
    std::vector<std::string> Text;
    std::vector<std::string> Audio;
};

struct GetDisplayResp {
    DisplayTemplate Template;
    std::vector<model::Preference> Data;  // the stored display preferences
};

util::Json ToJson(const DisplayTemplate& t);
util::Json ToJson(const GetDisplayResp& r);

}  // namespace pellix::msg
