#include "foundation/TerminalText.h"

#include <gtest/gtest.h>

#include <functional>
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

// Nothing in a line can turn the rest of it around: embeddings, overrides
// and the isolates the program never writes become U+FFFD, and so does a
// first-strong isolate or a closer without its partner. A closed isolate,
// as the program puts around outside text, stays.
TEST(TerminalTextTest, ALineKeepsNoDirectionControlThatCouldReorderIt) {
    const std::string kRLO = "\xE2\x80\xAE", kLRE = "\xE2\x80\xAA", kPDF = "\xE2\x80\xAC", kLRI = "\xE2\x81\xA6";
    const Case cases[] = {
        {"an override", "a" + kRLO + "bc", "a" + kBad + "bc"},
        {"an embedding and its end", kLRE + "a" + kPDF, kBad + "a" + kBad},
        {"left-to-right and right-to-left isolates", kLRI + "a" + kPDI + kRLI + "b" + kPDI,
         kBad + "a" + kBad + kBad + "b" + kBad},
        {"a closed first-strong isolate", "x " + kFSI + "a" + kPDI + " y", "x " + kFSI + "a" + kPDI + " y"},
        {"nested ones", kFSI + kFSI + "a" + kPDI + kPDI, kFSI + kFSI + "a" + kPDI + kPDI},
        {"a stray closer", "a" + kPDI + kFSI + "b" + kPDI, "a" + kBad + kFSI + "b" + kPDI},
        {"one left open", kFSI + "a" + kFSI + "b" + kPDI, kBad + "a" + kFSI + "b" + kPDI},
        {"a right-to-left mark is no control", "\xE2\x80\x8F" "a", "\xE2\x80\x8F" "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(ns::terminalSafe(c.in), c.out) << c.what;
}

// A whole line is cut to its bound; an isolate the cut leaves open cannot
// reach past the line's end either.
TEST(TerminalTextTest, ALineIsCutToItsBound) {
    const std::string ellipsis = "\xE2\x80\xA6";
    EXPECT_EQ(ns::terminalLine(std::string(1'000'000, 'x')), std::string(ns::kLineCharacters, 'x') + ellipsis);
    EXPECT_EQ(ns::terminalLine("short"), "short");
    const std::string quoted = "name: " + ns::quotedInLog(std::string(5000, 'y'), 5000);
    EXPECT_EQ(ns::terminalLine(quoted), "name: " + kBad + std::string(ns::kLineCharacters - 7, 'y') + ellipsis);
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

// A line quotes the beginning of outside text, whole characters only, also
// of text that is no UTF-8, without its controls and in an isolate of its
// own that nothing in the text can close or turn around.
TEST(TerminalTextTest, ALineQuotesTheBeginningOfOutsideTextIsolated) {
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string kRLO = "\xE2\x80\xAE", kRLE = "\xE2\x80\xAB", kLRI = "\xE2\x81\xA6";
    const std::size_t n = ns::kQuotedInLogCharacters;
    const Case cases[] = {
        {"short", "Radio X", kFSI + "Radio X" + kPDI},
        {"long", std::string(8000, 'x'), kFSI + std::string(n, 'x') + ellipsis + kPDI},
        {"three bytes a character", repeated("\xE2\x82\xAC", 8000), kFSI + repeated("\xE2\x82\xAC", n) + ellipsis + kPDI},
        {"stray continuation bytes", std::string(8000, '\x80'), kFSI + repeated(kBad, n) + ellipsis + kPDI},
        {"a lead byte without its continuation", "\xE2" + std::string(300, 'y'),
         kFSI + kBad + std::string(n - 1, 'y') + ellipsis + kPDI},
        {"controls", "a\x1b[2J\n[error] b", kFSI + "a" + kBad + "[2J" + kBad + "[error] b" + kPDI},
        {"every direction control", kRLO + "Evil" + kPDI + kLRI + kRLE + kRLI + kFSI + " FM",
         kFSI + kBad + "Evil" + repeated(kBad, 5) + " FM" + kPDI},
    };
    for (const auto& c : cases) EXPECT_EQ(ns::quotedInLog(c.in), c.out) << c.what;
    EXPECT_EQ(ns::quotedInLog("abcdef", 3), kFSI + "abc" + ellipsis + kPDI);
}

// Each bound counts the characters as they are printed: text that is no
// UTF-8 becomes one U+FFFD a byte before it is cut, so four stray bytes are
// four characters, not one. The line and paragraph separators are replaced
// wherever outside text is printed or put into a sentence: a paragraph's end
// would close the isolate around it.
TEST(TerminalTextTest, EveryBoundHoldsForTextThatIsNoUTF8AndSeparatorsAreReplaced) {
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string kLS = "\xE2\x80\xA8", kPS = "\xE2\x80\xA9";
    const std::string fiveByteLeads = repeated("\xF8\x80\x80\x80", 1000);
    struct Bounded {
        const char* what;
        std::function<std::string(const std::string&)> print;
        std::size_t bound;
        std::string before, after;  // what surrounds the cut text
    };
    const Bounded printers[] = {
        {"quotedInLog", [](const std::string& t) { return ns::quotedInLog(t); }, ns::kQuotedInLogCharacters, kFSI, kPDI},
        {"terminalQuoted", [](const std::string& t) { return ns::terminalQuoted(t); },
         ns::kQuotedSentenceInLogCharacters, kFSI, kPDI},
        {"terminalLine", [](const std::string& t) { return ns::terminalLine(t); }, ns::kLineCharacters, "", ""},
        {"shownInSentence", [](const std::string& t) { return ns::shownInSentence(t); }, 200, kFSI, kPDI},
    };
    for (const auto& p : printers) {
        const Case cases[] = {
            {"a five-byte lead and its tail", fiveByteLeads, p.before + repeated(kBad, p.bound) + ellipsis + p.after},
            {"lone bytes among characters", repeated("\xC3\xBC\xFF", 1000),
             p.before + repeated("\xC3\xBC" + kBad, p.bound / 2) + (p.bound % 2 ? "\xC3\xBC" : "") + ellipsis + p.after},
            {"separators", "a" + kLS + "b" + kPS + "c", p.before + "a" + kBad + "b" + kBad + "c" + p.after},
            {"a paragraph's end after a stray byte", "\x80" + kPS + "\x80", p.before + kBad + kBad + kBad + p.after},
            {"many separators", repeated(kPS, 5000), p.before + repeated(kBad, p.bound) + ellipsis + p.after},
        };
        for (const auto& c : cases) EXPECT_EQ(p.print(c.in), c.out) << p.what << ": " << c.what;
    }
    EXPECT_EQ(ns::terminalSafe("a" + kLS + kPS), "a" + kBad + kBad);
}

}  // namespace
