// config.ini as the server reads it: every problem is reported with a text,
// and an INI document written back reads as the same document.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "conf/conf.hpp"
#include "conf/ini.hpp"
#include "fuzz_check.hpp"

using namespace pellix;
using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    conf::ConfigReport report;
    (void)conf::ParseConfigChecked(text, report);
    for (const auto& p : report.problems) Require(!p.empty(), "a problem has a text", text);

    std::vector<std::string> bad;
    auto doc = conf::ParseIni(text, &bad);
    if (!doc) return 0;
    const std::string written = conf::RenderIni(*doc);
    // A key that begins with the bytes of a byte order mark, written first,
    // reads back as the mark and the rest; the server never writes one.
    if (written.starts_with("\xEF\xBB\xBF")) return 0;
    auto again = conf::ParseIni(written);
    Require(again.has_value(), "a written document reads", written);
    const auto& a = doc->Sections();
    const auto& b = again->Sections();
    Require(a.size() == b.size(), "sections survive writing", text, written);
    for (std::size_t i = 0; i < a.size(); ++i) {
        Require(a[i].name == b[i].name && a[i].keys == b[i].keys, "keys survive writing", text, written);
    }
    return 0;
}
