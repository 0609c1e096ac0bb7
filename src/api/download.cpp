#include "api/download.hpp"

#include "logic/download.hpp"
#include "logic/preferences.hpp"
#include "sign/sign.hpp"

namespace pellix::api {

void ProxyFile(http::Context& c) {
    const std::string path = c.Param("path");
    const bool signing = logic::CurrentPrefs()->GlobalSign;
    if (Result<void> ok = sign::Check(path, c.request.Query("sig"), signing); !ok) {
        c.String(403, "text/plain; charset=utf-8", ok.error().text);
        return;
    }
    logic::ProxyFile(c, path);
}

}  // namespace pellix::api
