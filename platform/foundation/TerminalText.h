#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ns {

// Every line a program prints (its log on stderr, the console lines of
// `vantuo play`, its messages about arguments) is at most this many
// characters. A line quotes a few pieces of outside text of at most
// kQuotedInLogCharacters each beside its own words; anything longer is a
// piece that escaped quoting, and is cut.
inline constexpr std::size_t kLineCharacters = 1000;

// A line (or a part of one) made safe for a terminal: control characters
// (C0, DEL and C1) and the line and paragraph separators (U+2028, U+2029),
// which could clear or retitle the reader's terminal, forge further lines or
// end an isolate, become U+FFFD, and so does every byte that is no part
// of valid UTF-8 (a lone 0x9B is CSI to some terminals). So does every
// direction control that could reorder the line: embeddings and overrides
// (U+202A..U+202E), left-to-right and right-to-left isolates (U+2066,
// U+2067), and a first-strong isolate (U+2068) or its closer (U+2069)
// without its partner. The isolates that quotedInLog puts around outside
// text stay.
std::string terminalSafe(std::string_view text);

// A whole line as it is written: its first kLineCharacters characters
// ("…" for the rest), terminal-safe. Characters are counted as printed, after
// every byte outside UTF-8 became its own U+FFFD. Every writer of lines passes its lines
// through it, whatever its callers quoted.
std::string terminalLine(std::string_view line);

// Outside text (a name, a title, an address, a reply's bytes, an error's
// description) as a line quotes it: its first `maxCharacters` characters,
// with "…" for the rest, its controls and every direction control in it
// replaced by U+FFFD, in a first-strong isolate (U+2068 ... U+2069). The
// beginning tells which one it was; a name of thousands of characters would
// otherwise go whole into every line that mentions it, and a right-to-left
// override in it would turn the rest of the line around. Every line the
// programs print quotes outside text through it.
inline constexpr std::size_t kQuotedInLogCharacters = 120;
// An error's description: a sentence of the program or a library that may
// carry outside text.
inline constexpr std::size_t kQuotedSentenceInLogCharacters = 400;
std::string quotedInLog(std::string_view text, std::size_t maxCharacters = kQuotedInLogCharacters);
// A path, or a sentence that may carry outside text (an error's
// description, an alert), quoted whole as far as a sentence goes: quotedInLog
// with room for kQuotedSentenceInLogCharacters.
inline std::string terminalQuoted(std::string_view text) { return quotedInLog(text, kQuotedSentenceInLogCharacters); }

// Text from outside put into a sentence on the screen, in a first-strong
// isolate (U+2068 ... U+2069): a right-to-left name or a stray direction
// mark stays inside its own run and cannot reorder the words around it.
// Isolates the text opens are closed before the outer one ends, and closers
// it has too many of are dropped, so it cannot end the isolate early either.
std::string isolated(std::string_view text);

// The first `maxCharacters` characters (code points) of UTF-8 text, with
// "…" in place of the rest when there is more. A byte that is no part of
// UTF-8 counts as a character and is kept.
std::string cutWithEllipsis(std::string_view text, std::size_t maxCharacters);

// Outside text for a sentence on the screen (a message, a summary): control
// characters and bytes outside UTF-8 replaced, cut to `maxCharacters`, and
// isolated.
std::string shownInSentence(std::string_view text, std::size_t maxCharacters = 200);

}  // namespace ns
