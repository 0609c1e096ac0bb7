#include "api/web.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "api/client_headers.hpp"
#include "api/webfs.hpp"
#include "http/fileserve.hpp"
#include "http/request.hpp"
#include "log/log.hpp"
#include "logic/preferences.hpp"
#include "storage/snapshot.hpp"
#include "util/path.hpp"
#include "util/unique_fd.hpp"

namespace pellix::api {

// Called by EmbedWeb; kept visible in the namespace for the start-up order
// they describe.
void loadStatic();
void loadHtml();

namespace {

constexpr std::string_view kCacheControl = "public, max-age=7776000";  // 90 days
constexpr std::string_view kTitleTag = "<title>Pellix</title>";
// The operator may drop a replacement icon here, beside the working
// directory; otherwise the built-in one is served.
constexpr const char* kIconFile = "app/web/dist/favicon.ico";
constexpr std::array<std::string_view, 3> kStaticFolders = {"css", "js", "img"};
constexpr std::array<std::string_view, 3> kCachedPrefixes = {"/dist/css/", "/dist/js/", "/dist/img/"};
// The client shows the README as its documentation page.
constexpr std::string_view kDocRoute = "/dist/doc/README.md";
constexpr std::string_view kDocFile = "doc/README.md";

struct WebState {
    FileSet client;          // the client's files, "index.html" at the root
    std::string loadedPage;  // set at start only
    std::string basePath;    // set at start only; "" at the root
    storage::Snapshot<std::string> servedPage;
    std::mutex updating;     // keeps the page in step with the latest title
};

WebState& state() {
    static WebState s;
    return s;
}

// The title goes into markup, so markup characters in it stay text.
std::string escapeHtml(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += ch;
        }
    }
    return out;
}

// The page's own addresses ("/dist/...") and the base the client reads at
// run time, for a server served under a sub-path. One build of the client
// thus serves any base.
std::string placeUnderBase(std::string page, const std::string& base) {
    if (base.empty()) return page;
    constexpr std::string_view kOwnAddress = "=\"/dist/";
    for (std::size_t at = page.find(kOwnAddress); at != std::string::npos;
         at = page.find(kOwnAddress, at + kOwnAddress.size() + base.size())) {
        page.insert(at + 2, base);
    }
    constexpr std::string_view kHead = "<head>";
    if (auto at = page.find(kHead); at != std::string::npos) {
        page.insert(at + kHead.size(), "\n    <meta name=\"pellix-base\" content=\"" + escapeHtml(base) + "\">");
    }
    return page;
}

void setCacheHeader(http::Context& c) { c.writer.Header().Set("Cache-Control", kCacheControl); }

// Judged on the request target as sent, so that "/dist/js/../x" still counts.
void cacheHeader(http::Context& c) {
    std::string_view uri = c.request.target;
    if (uri.starts_with(c.request.basePath)) uri.remove_prefix(c.request.basePath.size());
    for (std::string_view prefix : kCachedPrefixes) {
        if (uri.starts_with(prefix)) {
            setCacheHeader(c);
            return;
        }
    }
}

void noRoute(http::Context& c) {
    log::Sugar().debug("noRoute: {}", c.request.path);
    const std::shared_ptr<const std::string> page = state().servedPage.Load();
    SetClientPageHeaders(c.writer);
    c.String(200, "text/html;charset=utf-8", *page);
}

void redirectTo(http::Context& c, const std::string& path) {
    std::string location = c.request.basePath + http::EscapePath(path);
    if (!c.request.rawQuery.empty()) location += "?" + c.request.rawQuery;
    c.Redirect(301, location);
}

void listFolder(http::Context& c, const FileSet& files, std::string_view dir) {
    std::string body = "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n";
    for (const std::string& name : files.List(dir)) {
        body += "<a href=\"" + escapeHtml(http::EscapePath(name)) + "\">" + escapeHtml(name) + "</a>\n";
    }
    body += "</pre>\n";
    SetClientPageHeaders(c.writer);
    c.String(200, "text/html; charset=utf-8", body);
}

// Whether an Accept-Encoding value admits coding (RFC 9110 12.5.3): listed
// by name or as "*", without q=0.
bool acceptsEncoding(std::string_view header, std::string_view coding) {
    auto trim = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
        return s;
    };
    auto iequals = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    };
    while (!header.empty()) {
        const auto comma = header.find(',');
        std::string_view item = header.substr(0, comma);
        header = comma == std::string_view::npos ? std::string_view{} : header.substr(comma + 1);
        const auto semi = item.find(';');
        const std::string_view name = trim(item.substr(0, semi));
        if (!iequals(name, coding) && name != "*") continue;
        if (semi == std::string_view::npos) return true;
        std::string_view param = trim(item.substr(semi + 1));
        if (!param.starts_with("q=") && !param.starts_with("Q=")) return true;
        param.remove_prefix(2);
        // "0", "0.", "0.0", "0.00", "0.000" refuse; any other weight admits.
        return !(param.starts_with('0') && param.find_first_not_of("0.") == std::string_view::npos);
    }
    return false;
}

// Serves a file of the client, or the brotli or gzip copy the build made
// beside it when the browser takes one. Ranges are asked of the plain file.
void serveClientFile(http::Context& c, const FileSet& files, const std::string& key, std::string_view data) {
    struct Coding {
        std::string_view name;
        std::string_view suffix;
    };
    static constexpr std::array<Coding, 2> kCodings = {{{"br", ".br"}, {"gzip", ".gz"}}};
    SetClientFileHeaders(c.writer);
    bool hasCopies = false;
    for (const Coding& coding : kCodings) {
        auto copy = files.Open(key + std::string(coding.suffix));
        if (!copy) continue;
        hasCopies = true;
        if (!c.request.Header("Range").empty() || !acceptsEncoding(c.request.Header("Accept-Encoding"), coding.name))
            continue;
        c.writer.Header().Set("Vary", "Accept-Encoding");
        c.writer.Header().Set("Content-Encoding", coding.name);
        http::ServeContent(c, key, util::Time{}, http::MemoryContent(*copy));
        return;
    }
    if (hasCopies) c.writer.Header().Set("Vary", "Accept-Encoding");
    http::ServeContent(c, key, util::Time{}, http::MemoryContent(data));
}

// Serves one folder of the client read-only under the prefix of its route;
// names it does not hold go to the start page.
http::HandlerFunc staticFolder(std::string prefix, FileSet files) {
    return [prefix = std::move(prefix), files = std::move(files)](http::Context& c) {
        const std::string asked = c.Param("filepath");
        const bool slash = asked.ends_with('/');
        std::string key = util::CleanPath("/" + asked).substr(1);  // "" is the folder itself
        if (auto data = files.Open(key)) {
            if (slash) return redirectTo(c, prefix + key);
            serveClientFile(c, files, key, *data);
            return;
        }
        if (files.IsDir(key)) {
            if (!slash) return redirectTo(c, key.empty() ? prefix : prefix + key + "/");
            return listFolder(c, files, key);
        }
        noRoute(c);
    };
}

bool serveIconFile(http::Context& c) {
    const util::UniqueFd fd(::open(kIconFile, O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    setCacheHeader(c);
    SetClientFileHeaders(c.writer);
    http::ServeContent(c, "favicon.ico", util::Time{.unixSeconds = st.st_mtim.tv_sec},
                       http::FileContent(fd.get(), static_cast<std::uint64_t>(st.st_size)));
    return true;
}

}  // namespace

void loadStatic() {
    auto dist = EmbeddedFiles().Sub("dist");
    if (!dist) {
        log::Sugar().error("failed to read dist dir: {}", dist.error().text);
        state().client = EmbeddedFiles();
        return;
    }
    state().client = std::move(*dist);
}

void loadHtml() {
    WebState& s = state();
    s.loadedPage.clear();
    auto page = s.client.Open("index.html");
    if (!page) {
        // Held in memory, the page either is there or not: reading can't fail
        // half-way.
        log::Sugar().error("failed to read index.html: {}", "open index.html: file does not exist");
        s.servedPage.Store(std::string());
        return;
    }
    s.loadedPage = std::string(*page);
    UpdateHtml();
}

void UpdateHtml() {
    WebState& s = state();
    std::lock_guard lock(s.updating);
    std::string page = placeUnderBase(s.loadedPage, s.basePath);
    if (auto at = page.find(kTitleTag); at != std::string::npos) {
        const std::shared_ptr<const logic::SitePrefs> prefs = logic::CurrentPrefs();
        page.replace(at, kTitleTag.size(), "<title>" + escapeHtml(prefs->Title) + "</title>");
    }
    s.servedPage.Store(std::move(page));
}

void EmbedWeb(http::Router& router, const NoRouteInstaller& installNoRoute) {
    state().basePath = router.ServedUnder();
    loadStatic();
    loadHtml();
    router.Use(cacheHeader);
    for (std::string_view name : kStaticFolders) {
        auto folder = state().client.Sub(name);
        if (!folder) {
            log::Sugar().error("can't find folder: {}", name);
            continue;
        }
        const std::string prefix = "/dist/" + std::string(name) + "/";
        http::HandlerFunc serve = staticFolder(prefix, std::move(*folder));
        router.GET(prefix + "*filepath", {serve});
        router.HEAD(prefix + "*filepath", {serve});
    }
    if (auto doc = EmbeddedFiles().Open(kDocFile)) {
        http::HandlerFunc serveDoc = [doc = *doc](http::Context& c) {
            c.writer.Header().Set("Content-Type", "text/markdown; charset=utf-8");
            SetClientFileHeaders(c.writer);
            http::ServeContent(c, "README.md", util::Time{}, http::MemoryContent(doc));
        };
        router.GET(std::string(kDocRoute), {serveDoc});
        router.HEAD(std::string(kDocRoute), {serveDoc});
    }
    installNoRoute({noRoute});
}

void Favicon(http::Context& c) {
    const std::shared_ptr<const logic::SitePrefs> prefs = logic::CurrentPrefs();
    if (!prefs->Favicon.empty()) {
        c.Redirect(302, prefs->Favicon);
        return;
    }
    if (serveIconFile(c)) return;
    if (auto icon = EmbeddedFiles().Open("dist/favicon.ico")) {
        setCacheHeader(c);
        SetClientFileHeaders(c.writer);
        http::ServeContent(c, "favicon.ico", util::Time{}, http::MemoryContent(*icon));
    }
    // Without any icon the answer stays empty with status 200.
}

}  // namespace pellix::api
