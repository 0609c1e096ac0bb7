/*
 * Checks the text of two formatters against tables of exact answers. Rows are compared with
 * EXPECT, so a single run reports all the rows that differ.
 */
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "log/log.hpp"

namespace pellix::log {
namespace {

using namespace std::chrono_literals;

// The unit follows the size: ns, µs and ms below a second, then h, m and s with leading zero units
// dropped but later ones kept, so 1h gives "1h0m0s". 999999999ns must not round up to "1s". The
// minimum's magnitude is one more than the signed type can hold, so plain negation would overflow
// on that row.
TEST(FormatDuration, WritesShortestExactFractionWithUnit) {
    const struct {
        std::chrono::nanoseconds d;
        std::string want;
    } cases[] = {
        {0ns, "0s"},
        {1ns, "1ns"},
        {999ns, "999ns"},
        {1000ns, "1\u00b5s"},
        {850us, "850\u00b5s"},
        {1500ns, "1.5\u00b5s"},
        {1500us, "1.5ms"},
        {999999999ns, "999.999999ms"},
        {1s, "1s"},
        {2s, "2s"},
        {1000000001ns, "1.000000001s"},
        {59s + 500ms, "59.5s"},
        {90s + 500ms, "1m30.5s"},
        {1h, "1h0m0s"},
        {2h, "2h0m0s"},
        {1h + 1min + 1s + 10ms, "1h1m1.01s"},
        {-1500ms, "-1.5s"},
        {-1ns, "-1ns"},
        {std::chrono::nanoseconds::min(), "-2562047h47m16.854775808s"},
        {std::chrono::nanoseconds::max(), "2562047h47m16.854775807s"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.d), c.want) << c.d.count() << "ns";
}

TEST(QuoteGo, EscapesLikeGoQuotedStrings) {
    // Raw strings in want hold real backslashes. The row that starts with a zero byte needs its
    // explicit length 4, or the string would end up empty. Split literals such as "\xe2\x82" "A"
    // stop the hex escape from swallowing the letter.
    const struct {
        std::string in;
        std::string want;
    } cases[] = {
        {"", R"("")"},
        {"/a b/c.txt", R"("/a b/c.txt")"},
        {R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")"},
        {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
        {std::string("\x00\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
        // Printable non-ASCII stays as it is.
        {"\u00e9t\u00e9/\u6587\u4ef6/\U0001F600", "\"\u00e9t\u00e9/\u6587\u4ef6/\U0001F600\""},
        // C1 controls, odd spaces and format characters are escaped.
        {"\u0085", R"("\u0085")"},
        {"\u00a0", R"("\u00a0")"},
        {"\u200b\u2028\ufeff", R"("\u200b\u2028\ufeff")"},
        {"\U000E0001", R"("\U000e0001")"},
        {"\uFFFD", "\"\uFFFD\""},
        // Bytes that are not UTF-8 are shown one by one.
        {"a\xff" "b", R"("a\xffb")"},
        {"\xc0\xaf", R"("\xc0\xaf")"},            // overlong "/"
        {"\xed\xa0\x80", R"("\xed\xa0\x80")"},    // a surrogate
        {"\xe2\x82", R"("\xe2\x82")"},            // cut short at the end
        {"\xe2\x82" "A", R"("\xe2\x82A")"},       // cut short before ASCII
        {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // beyond U+10FFFF
    };
    for (const auto& c : cases) EXPECT_EQ(QuoteGo(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace pellix::log
