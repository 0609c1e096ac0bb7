#include "http/headers.hpp"

#include <algorithm>
#include <utility>

#include "util/ascii.hpp"

namespace pellix::http {

namespace {

// Room for a typical answer's fields, so that filling them does not grow
// the list step by step.
constexpr std::size_t kTypicalFields = 8;

}  // namespace

bool IEquals(std::string_view a, std::string_view b) { return util::AsciiEqualFold(a, b); }

std::optional<std::string_view> Headers::Get(std::string_view name) const {
    for (const auto& [k, v] : fields_) {
        if (IEquals(k, name)) return std::string_view(v);
    }
    return std::nullopt;
}

std::string_view Headers::GetOr(std::string_view name, std::string_view fallback) const {
    auto v = Get(name);
    return v ? *v : fallback;
}

void Headers::Set(std::string_view name, std::string_view value) { Set(name, std::string(value)); }

void Headers::Set(std::string_view name, std::string&& value) {
    // Keep the position of the first field so the order on the wire stays
    // stable when a later layer overrides a value.
    auto first = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return IEquals(f.first, name); });
    if (first == fields_.end()) {
        if (fields_.capacity() == 0) fields_.reserve(kTypicalFields);
        fields_.emplace_back(std::string(name), std::move(value));
        return;
    }
    first->second = std::move(value);
    auto rest = std::remove_if(first + 1, fields_.end(), [&](const Field& f) { return IEquals(f.first, name); });
    fields_.erase(rest, fields_.end());
}

void Headers::Add(std::string_view name, std::string_view value) {
    if (fields_.capacity() == 0) fields_.reserve(kTypicalFields);
    fields_.emplace_back(std::string(name), std::string(value));
}

void Headers::Remove(std::string_view name) {
    std::erase_if(fields_, [&](const Field& f) { return IEquals(f.first, name); });
}

}  // namespace pellix::http
