#pragma once
// An ordered list of header fields with case-insensitive names, as HTTP
// defines them. Repeated names are kept in order.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellix::http {

bool IEquals(std::string_view a, std::string_view b);

class Headers {
public:
    using Field = std::pair<std::string, std::string>;

    // First value of the field, if present.
    std::optional<std::string_view> Get(std::string_view name) const;
    std::string_view GetOr(std::string_view name, std::string_view fallback = {}) const;
    bool Has(std::string_view name) const { return Get(name).has_value(); }
    // Replaces every field of that name by one field.
    void Set(std::string_view name, std::string_view value);
    void Set(std::string_view name, std::string&& value);  // takes the text over
    void Set(std::string_view name, const char* value) { Set(name, std::string_view(value)); }
    // Appends another field, keeping existing ones.
    void Add(std::string_view name, std::string_view value);
    void Remove(std::string_view name);

    const std::vector<Field>& Fields() const { return fields_; }
    void Clear() { fields_.clear(); }

private:
    std::vector<Field> fields_;
};

}  // namespace pellix::http
