#include "foundation/TerminalText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kBad = "\xEF\xBF\xBD";
const std::string kFSI = "\xE2\x81\xA8";
const std::string kPDI = "\xE2\x81\xA9";
const std::string kRLI = "\xE2\x81\xA7";

struct Case {
    const char* what;
    std::string in;
    std::string out;
};

TEST(TerminalTextTest, ControlsAndBytesOutsideUTF8BecomeReplacements) {
    const Case cases[] = {
        {"plain text and UTF-8 stay", "Radio B\xC3\xBCrger \xE2\x80\x94 \xF0\x9F\x8E\xB5", "Radio B\xC3\xBCrger \xE2\x80\x94 \xF0\x9F\x8E\xB5"},
        {"C0 and DEL", "a\x1b[2Jb\x07\x7F", "a" + kBad + "[2Jb" + kBad + kBad},
        {"C1 as UTF-8", "a\xC2\x9B" "31m", "a" + kBad + "31m"},
        {"C1 as a lone byte (CSI)", "a\x9B" "31m", "a" + kBad + "31m"},
        {"every lone C1 byte", "\x80\x85\x9F", kBad + kBad + kBad},
        {"a lead byte without its tail", "x\xC3", "x" + kBad},
        {"an overlong slash", "\xC0\xAF", kBad + kBad},
        {"an encoded surrogate", "\xED\xA0\x80", kBad + kBad + kBad},
        {"U+0085 (NEL) in UTF-8", "a\xC2\x85" "b", "a" + kBad + "b"},
        {"U+00A0 is no control", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
    };
    for (const auto& c : cases) EXPECT_EQ(ns::terminalSafe(c.in), c.out) << c.what;
}

TEST(TerminalTextTest, OutsideTextIsIsolatedAndCannotCloseTheIsolateEarly) {
    const Case cases[] = {
        {"plain", "abc", kFSI + "abc" + kPDI},
        {"a right-to-left mark stays inside", "\xE2\x80\x8F" "abc", kFSI + "\xE2\x80\x8F" "abc" + kPDI},
        {"a stray closer is dropped", "ab" + kPDI + "c", kFSI + "abc" + kPDI},
        {"an isolate left open is closed", kRLI + "abc", kFSI + kRLI + "abc" + kPDI + kPDI},
        {"a balanced pair stays", kRLI + "a" + kPDI, kFSI + kRLI + "a" + kPDI + kPDI},
    };
    for (const auto& c : cases) EXPECT_EQ(ns::isolated(c.in), c.out) << c.what;
    EXPECT_EQ(ns::terminalQuoted("a\x9B" "b"), kFSI + "a" + kBad + "b" + kPDI);
}

TEST(TerminalTextTest, ASentencePartIsCleanCutAndIsolated) {
    EXPECT_EQ(ns::cutWithEllipsis("\xC3\xBC\xC3\xBC\xC3\xBC", 2), "\xC3\xBC\xC3\xBC\xE2\x80\xA6");
    EXPECT_EQ(ns::cutWithEllipsis("abc", 3), "abc");
    EXPECT_EQ(ns::shownInSentence(std::string(5000, 'x') + "\x1b", 10), kFSI + std::string(10, 'x') + "\xE2\x80\xA6" + kPDI);
    EXPECT_EQ(ns::shownInSentence("a\x1b" "b"), kFSI + "a" + kBad + "b" + kPDI);
}

std::string repeated(const std::string& unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// A log line quotes the beginning of outside text, whole characters only,
// also of text that is no UTF-8 (the log escapes such bytes itself).
TEST(TerminalTextTest, ALogLineQuotesTheBeginningOfOutsideText) {
    const std::string ellipsis = "\xE2\x80\xA6";
    struct Case {
        const char* what;
        std::string in, out;
    };
    const Case cases[] = {
        {"short", "Radio X", "Radio X"},
        {"long", std::string(8000, 'x'), std::string(ns::kQuotedInLogCharacters, 'x') + ellipsis},
        {"three bytes a character", repeated("\xE2\x82\xAC", 8000),
         repeated("\xE2\x82\xAC", ns::kQuotedInLogCharacters) + ellipsis},
        {"stray continuation bytes", std::string(8000, '\x80'),
         std::string(ns::kQuotedInLogCharacters, '\x80') + ellipsis},
        {"a lead byte without its continuation", "\xE2" + std::string(300, 'y'),
         "\xE2" + std::string(ns::kQuotedInLogCharacters - 1, 'y') + ellipsis},
    };
    for (const auto& c : cases) EXPECT_EQ(ns::quotedInLog(c.in), c.out) << c.what;
}

}  // namespace
