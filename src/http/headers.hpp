#pragma once
// An ordered list of header fields with case-insensitive names, as HTTP
// defines them. Repeated names are kept in order.
//
// Names and values live in one text buffer, the fields are offsets into it:
// a connection clears and refills the same list for every request and
// answer, so after the first one it allocates nothing. The views that Get
// and Fields hand out are valid until the next Set or Add. Not safe to share
// between threads; owned by one request or answer.

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellix::http {

bool IEquals(std::string_view a, std::string_view b);

class Headers {
public:
    struct Field {
        std::string_view first;   // the name
        std::string_view second;  // the value
    };

    // First value of the field, if present.
    std::optional<std::string_view> Get(std::string_view name) const;
    std::string_view GetOr(std::string_view name, std::string_view fallback = {}) const;
    bool Has(std::string_view name) const { return Get(name).has_value(); }
    // Replaces every field of that name by one field, where the first was.
    void Set(std::string_view name, std::string_view value);
    // Appends another field, keeping existing ones.
    void Add(std::string_view name, std::string_view value);
    void Remove(std::string_view name);
    // Forgets every field; the room stays for the next request, unless an
    // unusually large head grew it.
    void Clear();

    class FieldRange;
    FieldRange Fields() const;

private:
    struct Span {
        std::uint32_t at;
        std::uint32_t size;
    };
    struct Entry {
        Span name;
        Span value;
    };
    std::string_view view(Span s) const { return std::string_view(text_).substr(s.at, s.size); }
    Span append(std::string_view s);

    std::string text_;
    std::vector<Entry> entries_;
};

// The fields in order, as (name, value) views.
class Headers::FieldRange {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Field;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Field;
        iterator(const Headers* h, std::size_t i) : h_(h), i_(i) {}
        Field operator*() const {
            const Entry& e = h_->entries_[i_];
            return {h_->view(e.name), h_->view(e.value)};
        }
        iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const iterator& o) const { return i_ == o.i_; }

    private:
        const Headers* h_;
        std::size_t i_;
    };
    explicit FieldRange(const Headers& h) : h_(h) {}
    iterator begin() const { return {&h_, 0}; }
    iterator end() const { return {&h_, h_.entries_.size()}; }
    std::size_t size() const { return h_.entries_.size(); }
    bool empty() const { return h_.entries_.empty(); }

private:
    const Headers& h_;
};

inline Headers::FieldRange Headers::Fields() const { return FieldRange(*this); }

}  // namespace pellix::http
