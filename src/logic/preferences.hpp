#pragma once
// Site preferences: stored as key/value records, mirrored in memory as one
// immutable snapshot that updates replace whole, and the preview kind of a
// file name derived from the extension lists.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "msg/display.hpp"
#include "util/result.hpp"

namespace pellix::logic {

// Preview kinds of an entry.
inline constexpr std::int64_t kPreviewFolder = 0;
inline constexpr std::int64_t kPreviewVideo = 1;
inline constexpr std::int64_t kPreviewAudio = 2;
inline constexpr std::int64_t kPreviewPicture = 3;
inline constexpr std::int64_t kPreviewText = 4;
inline constexpr std::int64_t kPreviewOther = 5;

// The in-memory preferences. A snapshot never changes; updates publish a
// new one.
struct SitePrefs {
    std::string Title;  // the display name when the stored title is empty
    std::string Logo;
    std::string Favicon;
    std::string Domain;
    std::string Notice;
    bool GlobalSign = false;
    std::int64_t SignExpiration = 0;  // hours; 0 or less means no expiry
    std::vector<std::string> Video;
    std::vector<std::string> Picture;
    std::vector<std::string> Text;
    std::vector<std::string> Audio;
};

// The current snapshot; never null.
std::shared_ptr<const SitePrefs> CurrentPrefs();

// Term-1 preferences read from the database, key to value.
Result<std::map<std::string, std::string>> GetPreference();
// The default extension lists as template and the stored term-2 records.
Result<msg::GetDisplayResp> GetDisplay();

// Keeps, per kind, only extensions of that kind's default list; an empty
// list empties the kind. Memory changes only after all four are stored.
Result<void> UpdateDisplay(const std::vector<std::string>& video, const std::vector<std::string>& picture,
                           const std::vector<std::string>& text, const std::vector<std::string>& audio);

struct SiteSettings {
    std::string Title;
    std::string Logo;
    std::string Favicon;
    std::string Domain;
    std::string Notice;
    bool GlobalSign = false;
    std::int64_t SignExpiration = 0;
};
// Stores the seven site values; memory changes only after all are stored.
Result<void> UpdateSite(const SiteSettings& s);

// Within logic.

// Creates the defaults on first start, else loads what is stored.
Result<void> checkDefaultPreference();
// Enters the current extension lists into the preview map (added or
// replaced, never removed).
void loadPreviewConf();
std::int64_t getPreviewType(std::string_view name);
// How a request reached this site: its scheme ("http" or "https") and its
// Host as the client sent it, port included.
struct SiteOrigin {
    std::string_view scheme;
    std::string_view host;
    std::string_view basePath = {};  // the sub-path the server is served under, "" at the root
};
// The base address for links: the configured domain as it stands, else the
// origin's scheme, host and base path ("https://example.org:8443/pellix").
std::string getHost(const SiteOrigin& origin);

}  // namespace pellix::logic
