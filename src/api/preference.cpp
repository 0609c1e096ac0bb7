// The administration of site and display preferences.

#include "api/handle.hpp"
#include "api/routes.hpp"
#include "api/web.hpp"
#include "logic/preferences.hpp"
#include "model/db.hpp"
#include "msg/admin.hpp"

namespace pellix::api {

namespace {

constexpr std::int64_t kTermSite = 1;

void getDisplay(http::Context& c) {
    Handle(c, [] { return logic::GetDisplay(); });
}

void updateDisplay(http::Context& c) {
    Handle<msg::UpdateDisplayReq>(c, [](msg::UpdateDisplayReq& r) {
        return logic::UpdateDisplay(r.Video, r.Picture, r.Text, r.Audio);
    });
}

void getSite(http::Context& c) {
    Handle(c, []() -> Outcome {
        auto prefs = model::GetPreferenceByTerm(kTermSite);
        if (!prefs) return Refuse(500, prefs.error());
        return ToData(msg::GetSiteResp{std::move(*prefs)});
    });
}

// The served page carries the site title, so it is rebuilt once the new
// title is in memory.
void updateSite(http::Context& c) {
    Handle<msg::UpdateSiteReq>(c, [](msg::UpdateSiteReq& r) {
        auto saved = logic::UpdateSite(logic::SiteSettings{r.Title, r.Logo, r.Favicon, r.Domain, r.Notice,
                                                           r.GlobalSign, r.SignExpiration});
        if (saved) UpdateHtml();
        return saved;
    });
}

}  // namespace

void AddRouterPreference(http::RouterGroup group) {
    group.GET("/display_get", {getDisplay});
    group.POST("/display_update", {updateDisplay});
    group.GET("/site_get", {getSite});
    group.POST("/site_update", {updateSite});
}

}  // namespace pellix::api
