#include "http/headers.hpp"

#include <algorithm>

#include "util/ascii.hpp"

namespace pellix::http {

namespace {

// The most a cleared list keeps for the next request. Below that the room
// grows to what the connection's requests need and stays: an idle
// connection holds about one head's worth, not a fixed reserve.
constexpr std::size_t kKeptText = 8 * 1024;
constexpr std::size_t kKeptFields = 64;

}  // namespace

bool IEquals(std::string_view a, std::string_view b) { return util::AsciiEqualFold(a, b); }

std::optional<std::string_view> Headers::Get(std::string_view name) const {
    for (const Entry& e : entries_) {
        if (IEquals(view(e.name), name)) return view(e.value);
    }
    return std::nullopt;
}

std::string_view Headers::GetOr(std::string_view name, std::string_view fallback) const {
    auto v = Get(name);
    return v ? *v : fallback;
}

Headers::Span Headers::append(std::string_view s) {
    Span span{static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(s.size())};
    text_.append(s);
    return span;
}

void Headers::Set(std::string_view name, std::string_view value) {
    // Keep the position of the first field so the order on the wire stays
    // stable when a later layer overrides a value. The old value's text
    // stays in the buffer until Clear.
    auto first = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return IEquals(view(e.name), name); });
    if (first == entries_.end()) return Add(name, value);
    const std::size_t at = static_cast<std::size_t>(first - entries_.begin());
    entries_[at].value = append(value);
    auto rest = std::remove_if(entries_.begin() + static_cast<std::ptrdiff_t>(at) + 1, entries_.end(),
                               [&](const Entry& e) { return IEquals(view(e.name), name); });
    entries_.erase(rest, entries_.end());
}

void Headers::Add(std::string_view name, std::string_view value) {
    // A name or value taken from this very list (h.Add("B", h.GetOr("A")))
    // would move while the buffer grows under it: such texts are copied
    // first.
    auto inside = [&](std::string_view s) {
        return !s.empty() && s.data() >= text_.data() && s.data() < text_.data() + text_.size();
    };
    if (inside(name) || inside(value)) {
        const std::string ownName(name), ownValue(value);
        return Add(ownName, ownValue);
    }
    Entry e;
    e.name = append(name);
    e.value = append(value);
    entries_.push_back(e);
}

void Headers::Remove(std::string_view name) {
    std::erase_if(entries_, [&](const Entry& e) { return IEquals(view(e.name), name); });
}

void Headers::Clear() {
    text_.clear();
    entries_.clear();
    if (text_.capacity() > kKeptText) std::string().swap(text_);
    if (entries_.capacity() > kKeptFields) std::vector<Entry>().swap(entries_);
}

}  // namespace pellix::http
