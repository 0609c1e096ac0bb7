/*
 * Answers PROPPATCH by refusing the named properties, each listed with a status in a multistatus.
 * The handler settles path, locks and the target's existence before it reads the body; patch then
 * sorts the names into two lists.
 */
#include "webdav/errors.hpp"
#include "webdav/handler.hpp"
#include "webdav/multistatus.hpp"
#include "webdav/prop_bodies.hpp"
#include "webdav/props.hpp"

namespace pellix::webdav {

namespace {

// Nothing is stored: live properties are refused as protected (and the
// rest fails with them), any other property as one the mirror directory
// cannot keep.
std::expected<std::vector<Propstat>, Outcome> patch(FileSystem& fs, const std::string& name,
                                                    const std::vector<Proppatch>& patches) {
    Propstat live(403, "<D:cannot-modify-protected-property xmlns:D=\"DAV:\"/>");
    Propstat other(424);
    for (const Proppatch& p : patches) {
        for (const Property& prop : p.Props) {
            (isLiveProperty(prop.XMLName) ? live : other).Props.push_back(Property{prop.XMLName, {}, {}});
        }
    }
    // One live name fails the rest: getetag sent with a custom name gives 403 for getetag and 424
    // for the other.
    if (!live.Props.empty()) return makePropstats(std::move(live), std::move(other));
    // Nothing is written through f; a failed open answers 500 for the whole request.
    auto f = fs.OpenFile(name, OpenMode::ReadWrite, 0);
    if (!f) return std::unexpected(Outcome{500, f.error().message()});
    // No live name is left to depend on, so 424 becomes each name's own refusal.
    other.Status = 403;
    return std::vector<Propstat>{std::move(other)};
}

}  // namespace

Outcome Handler::handleProppatch(http::Context& c) const {
    auto path = stripPrefix(c.request.path);
    if (!path) return path.error();
    auto held = confirmLocks(c.request, *path, {});
    if (!held) return held.error();
    if (auto st = FileSystem->Stat(*path); !st) return {IsNotExist(st.error()) ? 404 : 405, st.error().message()};
    auto patches = readProppatch(c.request);
    if (!patches) return patches.error();
    auto pstats = patch(*FileSystem, *path, *patches);
    if (!pstats) return pstats.error();

    multistatusWriter mw(c.writer);
    // The href keeps the request's full path, not the stripped one.
    if (auto w = mw.write(makePropstatResponse(c.request.path, std::move(*pstats))); !w) return {500, w.error().text};
    if (auto closed = mw.close(); !closed) return {500, closed.error().text};
    return {};
}

}  // namespace pellix::webdav
