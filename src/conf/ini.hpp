#pragma once
// A small INI reader and writer for config.ini: "[section]" headers,
// "key = value" lines (blanks around "=" trimmed, the value kept otherwise as
// it stands), whole-line comments starting with ";" or "#". Section names and
// keys are case-sensitive. Keys before the first header belong to section "".

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace pellix::conf {

struct IniSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;  // file order
};

class IniDocument {
public:
    // The value of key in section, or null when either is absent.
    const std::string* Find(std::string_view section, std::string_view key) const;
    // Adds an empty section at the end unless one of that name exists.
    void AddSection(std::string_view name);
    // Sets a key, adding the section and key at the end when new; a repeated
    // key keeps its first position and takes the later value.
    void Set(std::string_view section, std::string_view key, std::string value);
    const std::vector<IniSection>& Sections() const { return sections_; }

private:
    IniSection& section(std::string_view name);
    std::vector<IniSection> sections_;
};

// Lines may end with LF or CR LF; a leading UTF-8 byte order mark is skipped.
// A line that is neither blank, comment, header nor "key = value" is an error
// naming its line number. With badLines, such lines are skipped instead and
// each error is added there, so one pass reports them all.
Result<IniDocument> ParseIni(std::string_view text, std::vector<std::string>* badLines = nullptr);

// Headers and aligned "key = value" lines (keys padded so every " = " of a
// section stands in one column), sections separated by one blank line, CR LF
// line ends.
std::string RenderIni(const IniDocument& doc);

}  // namespace pellix::conf
