/*
 * Checks ns::format against a table of format strings, argument lists and the exact text each must
 * give, then checks ns::formatv with plain C++ values. The cases fix printf-like conversions,
 * positional %n$ arguments, how an argument of one kind prints under a specifier for another, and
 * what comes out for missing arguments, unknown or dangling specifiers, %n and very wide fields.
 */
#include "foundation/Format.h"

#include <gtest/gtest.h>

namespace {

using ns::format;
using ns::FormatArg;

TEST(FormatTest, Table) {
    struct Case {
        const char* fmt;
        // Arguments mix strings, int64 and doubles, and the specifier decides how each prints:
        // "%d" takes the leading digits of "12abc" as 12 and truncates 3.9 to 3.
        std::vector<FormatArg> args;
        const char* expected;
    } cases[] = {
        {"%@ %@ (%@; iPhone OS %@; %@)", {"Vantuo", "1.0", "x86_64", "10.3", "en"}, "Vantuo 1.0 (x86_64; iPhone OS 10.3; en)"},
        {"/iOS_config/%@/highlights.json", {"de"}, "/iOS_config/de/highlights.json"},
        {"%d stations", {std::int64_t(12)}, "12 stations"},
        {"%ld|%lu|%zd|%i|%u|%lld", {std::int64_t(-1), std::int64_t(2), std::int64_t(3), std::int64_t(4), std::int64_t(5), std::int64_t(6)}, "-1|2|3|4|5|6"},
        {"%.2f MB", {2.0 / 3.0}, "0.67 MB"},
        {"%f", {1.5}, "1.500000"},
        {"%05.1f|%-6d|%6@|%-4s|", {3.14159, std::int64_t(42), "ab", "c"}, "003.1|42    |    ab|c   |"},
        {"%x %X", {std::int64_t(255), std::int64_t(255)}, "ff FF"},
        {"100%%", {}, "100%"},
        {"%2$@ before %1$@", {"one", "two"}, "two before one"},
        {"%@", {std::int64_t(7)}, "7"},
        {"%@", {2.5}, "2.5"},
        {"%d", {"12abc"}, "12"},
        {"%d", {3.9}, "3"},
        {"%@ and %@", {"only"}, "only and "},  // a missing argument prints as nothing
        {"%k %", {"x"}, "%k %"},                 // unknown and dangling specifiers print as written
        {"%n%s", {"x"}, "%nx"},                  // never writes through %n
        {"%9$@", {"a"}, ""},
        {"%.3s", {"abcdef"}, "abc"},
        {"caf\xC3\xA9 %@", {"\xE2\x82\xAC"}, "caf\xC3\xA9 \xE2\x82\xAC"},
    };
    // Streaming the format string names the failing row, since all cases share one assertion.
    for (const auto& c : cases) EXPECT_EQ(format(c.fmt, c.args), c.expected) << c.fmt;
}

TEST(FormatTest, OutsideTextIsNeverAFormat) {
    // A station name full of specifiers prints as it is.
    EXPECT_EQ(ns::formatv("Now playing: %@", "%s%s%n%d %@"), "Now playing: %s%s%n%d %@");
    // formatv takes values as they are: an int and an unsigned both fill %d.
    EXPECT_EQ(ns::formatv("%d/%d", 3, 10u), "3/10");
    // A std::string fills %@ and a float fills %.1f, where 0.25 is expected as "0.2".
    EXPECT_EQ(ns::formatv("%@ %.1f", std::string("x"), 0.25f), "x 0.2");
    // Wide fields and precisions are bounded but complete.
    EXPECT_EQ(format("%300d", {std::int64_t(1)}).size(), 300u);
    // 1e300 under %.100f has 301 integer digits, a point and 100 decimals, 402 characters in all.
    EXPECT_EQ(format("%.100f", {1e300}).size(), 301u + 1u + 100u);
}

}  // namespace
