#include "engines/native/name_order.hpp"

#include <algorithm>
#include <string_view>

namespace pellix::native {

namespace {

// How many bytes all the names begin with alike.
std::size_t sharedBeginning(const std::vector<std::string>& names, const std::vector<std::uint32_t>& order) {
    if (order.empty()) return 0;
    const std::string_view first = names[order.front()];
    std::size_t shared = first.size();
    for (std::uint32_t i : order) {
        const std::string_view n = names[i];
        const std::size_t limit = std::min(shared, n.size());
        std::size_t k = 0;
        while (k < limit && first[k] == n[k]) ++k;
        shared = k;
        if (shared == 0) break;
    }
    return shared;
}

// Eight bytes from from on, big-endian, zeros past the end: keys compare as
// the bytes do, and a name that ends sorts before any longer one (a file
// name holds no NUL byte).
std::uint64_t keyAt(std::string_view name, std::size_t from) {
    std::uint64_t key = 0;
    for (std::size_t k = 0; k < 8; ++k) {
        const std::size_t at = from + k;
        key = key << 8 | (at < name.size() ? static_cast<unsigned char>(name[at]) : 0u);
    }
    return key;
}

}  // namespace

void SortByName(const std::vector<std::string>& names, std::vector<std::uint32_t>& order) {
    const std::size_t from = sharedBeginning(names, order);
    struct Keyed {
        std::uint64_t key;
        std::uint32_t index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(order.size());
    for (std::uint32_t i : order) keyed.push_back(Keyed{keyAt(names[i], from), i});
    const std::size_t rest = from + 8;
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        if (a.key != b.key) return a.key < b.key;
        // Equal keys: both names hold the same bytes up to rest (a name
        // holds no NUL, so neither ended before it unless both did).
        const std::string_view x = names[a.index], y = names[b.index];
        return x.substr(std::min(rest, x.size())) < y.substr(std::min(rest, y.size()));
    });
    for (std::size_t k = 0; k < keyed.size(); ++k) order[k] = keyed[k].index;
}

}  // namespace pellix::native
