#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ns {

// Text from outside (a name, a title, an address, a reply's bytes, an
// error's description) made safe for a terminal or a log line: control
// characters (C0, DEL and C1), which could clear or retitle the reader's
// terminal or forge further lines, become U+FFFD, and so does every byte
// that is no part of valid UTF-8 (a lone 0x9B is CSI to some terminals).
// Every program's lines to stderr go through it.
std::string terminalSafe(std::string_view text);

// Text from outside put into a sentence, in a first-strong isolate
// (U+2068 ... U+2069): a right-to-left name or a stray direction mark stays
// inside its own run and cannot reorder the words around it. Isolates the
// text opens are closed before the outer one ends, and closers it has too
// many of are dropped, so it cannot end the isolate early either.
std::string isolated(std::string_view text);

// Both: outside text quoted in a line for the terminal.
std::string terminalQuoted(std::string_view text);

// The first `maxCharacters` characters (code points) of UTF-8 text, with
// "…" in place of the rest when there is more. A byte that is no part of
// UTF-8 counts as a character and is kept.
std::string cutWithEllipsis(std::string_view text, std::size_t maxCharacters);

// Outside text (a name, a title, an address, a link) as a log line quotes
// it: its first `maxCharacters` characters, with "…" for the rest. A line
// quotes enough to tell which one it was; a name of thousands of
// characters would otherwise go whole into every line that mentions it.
// The log escapes control characters itself.
inline constexpr std::size_t kQuotedInLogCharacters = 120;
std::string quotedInLog(std::string_view text, std::size_t maxCharacters = kQuotedInLogCharacters);

// Outside text for a sentence on the screen (a message, a summary): control
// characters and bytes outside UTF-8 replaced, cut to `maxCharacters`, and
// isolated.
std::string shownInSentence(std::string_view text, std::size_t maxCharacters = 200);

}  // namespace ns
