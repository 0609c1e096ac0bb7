/*
 * Parses INI text line by line into an IniDocument and writes a document back as aligned text.
 * ParseIni keeps the section named by the latest good header in a local and stores every key
 * through Set, which finds or adds the section. Sections and keys sit in vectors searched from the
 * front, so RenderIni writes them in the order they first appeared. Comments are dropped in
 * parsing and do not come back.
 */
#include "conf/ini.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace pellix::conf {

namespace {

// Returns a view into s, not a copy, so the text behind s must outlive the result.
std::string_view trimBlanks(std::string_view s) {
    constexpr std::string_view kBlanks = " \t\f\v";
    const std::size_t b = s.find_first_not_of(kBlanks);
    if (b == std::string_view::npos) return {};
    const std::size_t e = s.find_last_not_of(kBlanks);
    return s.substr(b, e - b + 1);
}

}  // namespace

// The pointer leads into the document's own vectors; a later Set or AddSection may move or
// overwrite what it points to.
const std::string* IniDocument::Find(std::string_view section, std::string_view key) const {
    for (const IniSection& s : sections_) {
        if (s.name != section) continue;
        for (const auto& [k, v] : s.keys) {
            if (k == key) return &v;
        }
    }
    return nullptr;
}

// The reference holds until the next section is added, since push_back may move the whole vector.
IniSection& IniDocument::section(std::string_view name) {
    for (IniSection& s : sections_) {
        if (s.name == name) return s;
    }
    sections_.push_back(IniSection{std::string(name), {}});
    return sections_.back();
}

void IniDocument::AddSection(std::string_view name) { section(name); }

void IniDocument::Set(std::string_view sectionName, std::string_view key, std::string value) {
    IniSection& s = section(sectionName);
    for (auto& [k, v] : s.keys) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    s.keys.emplace_back(std::string(key), std::move(value));
}

Result<IniDocument> ParseIni(std::string_view text, std::vector<std::string>* badLines) {
    // Left in place, these bytes would stand before a "[" on the first line, and the header would
    // not be recognised.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

    IniDocument doc;
    std::string current;
    std::size_t lineNo = 0;
    std::size_t pos = 0;
    std::vector<std::string> errors;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        std::string_view line = text.substr(pos, eol - pos);
        // For a last line without a line feed this is one past size(), which still ends the loop.
        pos = eol + 1;
        ++lineNo;
        if (line.ends_with('\r')) line.remove_suffix(1);

        line = trimBlanks(line);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;

        if (line.front() == '[') {
            // The last "]" closes the header: "[a]b]" names "a]b", and text after that bracket is
            // ignored.
            const std::size_t close = line.rfind(']');
            if (close == std::string_view::npos) {
                errors.push_back(fmt::format("line {}: unclosed section header", lineNo));
                continue;
            }
            const std::string_view name = trimBlanks(line.substr(1, close - 1));
            if (name.empty()) {
                errors.push_back(fmt::format("line {}: empty section name", lineNo));
                continue;
            }
            current = std::string(name);
            // Adding the section at its header keeps one without keys in the document.
            doc.AddSection(current);
            continue;
        }

        // The first "=" splits the line, so a value may hold more of them: "a = b=c" gives key "a"
        // and value "b=c".
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            errors.push_back(fmt::format("line {}: expected \"key = value\"", lineNo));
            continue;
        }
        const std::string_view key = trimBlanks(line.substr(0, eq));
        if (key.empty()) {
            errors.push_back(fmt::format("line {}: empty key name", lineNo));
            continue;
        }
        doc.Set(current, key, std::string(trimBlanks(line.substr(eq + 1))));
    }
    // Without badLines the first error alone is returned, and the document is given up.
    if (badLines != nullptr) {
        badLines->insert(badLines->end(), errors.begin(), errors.end());
    } else if (!errors.empty()) {
        return Fail(std::move(errors.front()));
    }
    return doc;
}

std::string RenderIni(const IniDocument& doc) {
    std::string out;
    bool first = true;
    for (const IniSection& s : doc.Sections()) {
        if (!first) out += "\r\n";
        first = false;
        // Section "" has no header to write. In a parsed document it can only come first, so its
        // keys do not fall under another section's header.
        if (!s.name.empty()) out += fmt::format("[{}]\r\n", s.name);
        std::size_t width = 0;
        for (const auto& kv : s.keys) width = std::max(width, kv.first.size());
        for (const auto& [k, v] : s.keys) out += fmt::format("{:<{}} = {}\r\n", k, width, v);
    }
    return out;
}

}  // namespace pellix::conf
