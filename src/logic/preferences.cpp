/*
 * Keeps the site's preferences as database rows and as in-memory snapshots that readers load
 * without touching the database. Start-up fills an empty table with defaults or parses the stored
 * rows, then publishes the result. The two updates follow one path under the writers' lock: store
 * the rows, copy the current snapshot, change their own fields, publish. The extension map behind
 * getPreviewType is derived from the published lists, so it is rebuilt after them. GetPreference
 * and GetDisplay read the rows themselves.
 */
#include "logic/preferences.hpp"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <unordered_map>

#include "conf/conf.hpp"
#include "model/db.hpp"
#include "storage/snapshot.hpp"
#include "util/ascii.hpp"

namespace pellix::logic {
namespace {

// These four lists are also the limit of what can be chosen: UpdateDisplay drops other extensions,
// and GetDisplay sends them as the template. Entries must be lowercase, since getPreviewType
// lowercases a name's extension before the look-up.
const std::vector<std::string> kDefaultVideo{"avi", "flv", "mkv", "mov", "mp4", "rmvb", "webm"};
const std::vector<std::string> kDefaultPicture{"bmp", "gif", "ico", "jpeg", "jpg",
                                               "png", "svg", "swf", "tiff", "webp"};
const std::vector<std::string> kDefaultText{
    "ass", "bat", "c",   "conf", "cpp", "go",  "h",  "hpp", "htm", "html",
    "ini", "java", "js", "log",  "lrc", "md",  "php", "py", "rs",  "sh",
    "sql", "srt", "tsx", "txt",  "vtt", "vue", "xml", "yaml", "yml"};
const std::vector<std::string> kDefaultAudio{"flac", "m4a", "mp3", "ogg", "opus", "wav", "wma"};

// Stored in the rows and used to select them, so a changed number would hide existing rows from
// GetPreference or GetDisplay.
constexpr std::int64_t kTermSite = 1;
constexpr std::int64_t kTermDisplay = 2;

using PreviewMap = std::unordered_map<std::string, std::int64_t>;

storage::Snapshot<SitePrefs> gPrefs;
// Stored separately from gPrefs, so a reader may briefly meet new lists with the previous map.
storage::Snapshot<PreviewMap> gPreview;
// Serialises writers only (start-up and administrator updates), so that a
// store and the snapshot it publishes stay in step; readers never take it.
std::mutex gWriteMu;

// Nothing is escaped, so an entry must not contain a comma: split would return it as two.
std::string join(const std::vector<std::string>& list) {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ',';
        out += list[i];
    }
    return out;
}

// Empty pieces are kept: "a,,b" gives three entries, and an empty text gives one empty entry. Such
// an entry matches no file, because getPreviewType returns before looking up an empty extension.
std::vector<std::string> split(std::string_view s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = s.find(',', start);
        // Without a further comma the count is huge, and substr cuts it down to the rest of the
        // text.
        out.emplace_back(s.substr(start, comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

// A decimal signed 64-bit number with an optional sign; anything else is 0.
std::int64_t parseInt64(std::string_view s) {
    // from_chars takes a minus but no plus, so the plus is removed here; the check after it keeps
    // "+-5" from being read as -5.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return 0;
    }
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Trailing text and overflow both end here: "12x" gives 0, not 12.
    if (ec != std::errc{} || end != s.data() + s.size()) return 0;
    return v;
}

std::string displayName(std::string_view title) {
    return title.empty() ? std::string(conf::AppName) : std::string(title);
}

// Matches exactly, so "MP4" is dropped; the given order and duplicates stay.
std::vector<std::string> keepAllowed(const std::vector<std::string>& given,
                                     const std::vector<std::string>& allowed) {
    std::vector<std::string> out;
    for (const auto& ext : given)
        if (std::find(allowed.begin(), allowed.end(), ext) != allowed.end()) out.push_back(ext);
    return out;
}

void publish(SitePrefs prefs) {
    gPrefs.Store(std::move(prefs));
}

// Needs gWriteMu held, and the new lists published first, since it reads them back from gPrefs.
void loadPreviewConfLocked() {
    auto prefs = gPrefs.Load();
    // Built afresh, so an extension taken off every list stops being
    // previewed at once instead of keeping its kind until a restart.
    PreviewMap next;
    // An extension on several lists takes the kind assigned last: audio wins over text, text over
    // picture, picture over video.
    for (const auto& e : prefs->Video) next[e] = kPreviewVideo;
    for (const auto& e : prefs->Picture) next[e] = kPreviewPicture;
    for (const auto& e : prefs->Text) next[e] = kPreviewText;
    for (const auto& e : prefs->Audio) next[e] = kPreviewAudio;
    gPreview.Store(std::move(next));
}

std::vector<model::Preference> defaultRecords() {
    return {
        {"site_title", std::string(conf::AppName), kTermSite},
        {"site_logo", "", kTermSite},
        {"site_favicon", "", kTermSite},
        {"site_domain", "", kTermSite},
        {"site_notice", "", kTermSite},
        {"global_sign", "true", kTermSite},
        {"sign_expiration", "0", kTermSite},
        {"preview_video", join(kDefaultVideo), kTermDisplay},
        {"preview_picture", join(kDefaultPicture), kTermDisplay},
        {"preview_text", join(kDefaultText), kTermDisplay},
        {"preview_audio", join(kDefaultAudio), kTermDisplay},
    };
}

// Unknown keys are ignored, and a key without a row leaves the member at its initial value.
// Signing is on only for exactly "true".
SitePrefs prefsFromRecords(const std::vector<model::Preference>& records) {
    SitePrefs p;
    for (const auto& r : records) {
        if (r.Key == "site_title") p.Title = displayName(r.Value);
        else if (r.Key == "site_logo") p.Logo = r.Value;
        else if (r.Key == "site_favicon") p.Favicon = r.Value;
        else if (r.Key == "site_domain") p.Domain = r.Value;
        else if (r.Key == "site_notice") p.Notice = r.Value;
        else if (r.Key == "global_sign") p.GlobalSign = r.Value == "true";
        else if (r.Key == "sign_expiration") p.SignExpiration = parseInt64(r.Value);
        else if (r.Key == "preview_video") p.Video = split(r.Value);
        else if (r.Key == "preview_picture") p.Picture = split(r.Value);
        else if (r.Key == "preview_text") p.Text = split(r.Value);
        else if (r.Key == "preview_audio") p.Audio = split(r.Value);
    }
    return p;
}

}  // namespace

std::shared_ptr<const SitePrefs> CurrentPrefs() { return gPrefs.Load(); }

Result<void> checkDefaultPreference() {
    std::lock_guard lock(gWriteMu);
    auto stored = model::GetAllPreference();
    if (!stored) return Fail(stored.error());
    if (stored->empty()) {
        auto defaults = defaultRecords();
        if (auto r = model::Insert(defaults); !r) return r;
        // Must agree with defaultRecords, since the next start builds the preferences from those
        // rows instead.
        SitePrefs p;
        p.Title = std::string(conf::AppName);
        p.GlobalSign = true;
        p.Video = kDefaultVideo;
        p.Picture = kDefaultPicture;
        p.Text = kDefaultText;
        p.Audio = kDefaultAudio;
        publish(std::move(p));
    } else {
        publish(prefsFromRecords(*stored));
    }
    loadPreviewConfLocked();
    return {};
}

void loadPreviewConf() {
    std::lock_guard lock(gWriteMu);
    loadPreviewConfLocked();
}

std::int64_t getPreviewType(std::string_view name) {
    // Separators are searched along with the dot, so "a.b/c" stops at the slash and has no
    // extension. "x.tar.gz" gives "gz", ".mp4" gives "mp4", and "x." gives none.
    std::size_t i = name.find_last_of("./\\");
    if (i == std::string_view::npos || name[i] != '.' || i + 1 == name.size()) return kPreviewOther;
    const std::string ext = util::AsciiLowered(name.substr(i + 1));
    // Holding the loaded map keeps the iterator valid even if a writer publishes another
    // meanwhile.
    auto map = gPreview.Load();
    auto it = map->find(ext);
    return it == map->end() ? kPreviewOther : it->second;
}

std::string getHost(const SiteOrigin& origin) {
    auto prefs = gPrefs.Load();
    // The stored domain is returned as it stands: neither scheme nor base path is added.
    if (!prefs->Domain.empty()) return prefs->Domain;
    std::string host;
    host.reserve(origin.scheme.size() + 3 + origin.host.size() + origin.basePath.size());
    host.append(origin.scheme).append("://").append(origin.host).append(origin.basePath);
    return host;
}

Result<std::map<std::string, std::string>> GetPreference() {
    auto records = model::GetPreferenceByTerm(kTermSite);
    if (!records) return Fail(records.error());
    std::map<std::string, std::string> out;
    for (auto& r : *records) out[r.Key] = std::move(r.Value);
    return out;
}

Result<msg::GetDisplayResp> GetDisplay() {
    auto records = model::GetPreferenceByTerm(kTermDisplay);
    if (!records) return Fail(records.error());
    msg::GetDisplayResp resp;
    resp.Template = {kDefaultVideo, kDefaultPicture, kDefaultText, kDefaultAudio};
    resp.Data = std::move(*records);
    return resp;
}

Result<void> UpdateDisplay(const std::vector<std::string>& video, const std::vector<std::string>& picture,
                           const std::vector<std::string>& text, const std::vector<std::string>& audio) {
    struct Kind {
        const char* key;
        std::vector<std::string> list;
    };
    // The order matters: the lists are moved out by index below, after the loop has stored them.
    Kind kinds[] = {
        {"preview_video", keepAllowed(video, kDefaultVideo)},
        {"preview_picture", keepAllowed(picture, kDefaultPicture)},
        {"preview_text", keepAllowed(text, kDefaultText)},
        {"preview_audio", keepAllowed(audio, kDefaultAudio)},
    };
    std::lock_guard lock(gWriteMu);
    for (const auto& k : kinds)
        if (auto r = model::UpdatePreference(k.key, join(k.list)); !r) return r;

    // Copying under the lock keeps the site fields, including those a concurrent UpdateSite has
    // just published.
    SitePrefs next = *gPrefs.Load();
    next.Video = std::move(kinds[0].list);
    next.Picture = std::move(kinds[1].list);
    next.Text = std::move(kinds[2].list);
    next.Audio = std::move(kinds[3].list);
    publish(std::move(next));
    loadPreviewConfLocked();
    return {};
}

Result<void> UpdateSite(const SiteSettings& s) {
    // Values are written in the form prefsFromRecords reads back: "true" or "false", and a plain
    // decimal number.
    const std::pair<const char*, std::string> values[] = {
        {"site_title", s.Title},
        {"site_logo", s.Logo},
        {"site_favicon", s.Favicon},
        {"site_domain", s.Domain},
        {"site_notice", s.Notice},
        {"global_sign", s.GlobalSign ? "true" : "false"},
        {"sign_expiration", std::to_string(s.SignExpiration)},
    };
    std::lock_guard lock(gWriteMu);
    for (const auto& [key, value] : values)
        if (auto r = model::UpdatePreference(key, value); !r) return r;

    SitePrefs next = *gPrefs.Load();
    // An empty title is stored empty but published as the application's name, as a restart would
    // read it.
    next.Title = displayName(s.Title);
    next.Logo = s.Logo;
    next.Favicon = s.Favicon;
    next.Domain = s.Domain;
    next.Notice = s.Notice;
    next.GlobalSign = s.GlobalSign;
    next.SignExpiration = s.SignExpiration;
    // The extension lists are unchanged here, so the preview map needs no rebuild.
    publish(std::move(next));
    return {};
}

}  // namespace pellix::logic
