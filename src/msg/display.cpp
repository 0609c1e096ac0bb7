/*
 * Builds the payload for preview preferences, with the extension lists under "template" and the
 * stored records under "data", which stays an empty array when there are none.
 */
#include "msg/display.hpp"

namespace pellix::msg {

util::Json ToJson(const DisplayTemplate& t) {
    util::Json j = util::Json::object();
    j["video"] = t.Video;
    j["picture"] = t.Picture;
    j["text"] = t.Text;
    j["audio"] = t.Audio;
    return j;
}

util::Json ToJson(const GetDisplayResp& r) {
    util::Json data = util::Json::array();
    for (const auto& p : r.Data) data.push_back(model::ToJson(p));
    util::Json j = util::Json::object();
    j["template"] = ToJson(r.Template);
    j["data"] = std::move(data);
    return j;
}

}  // namespace pellix::msg
