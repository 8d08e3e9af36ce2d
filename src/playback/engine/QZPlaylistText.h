#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantuo {

// Text handling shared by the playlist parsers (internal to the engine).
namespace qzplaylist {

// The playlist's bytes as UTF-8 text. A UTF-8 byte-order mark is dropped and
// UTF-16 with a byte-order mark is converted. Text that is not valid UTF-8 is
// read as ISO-8859-1, where every byte is a character, so one accented title
// in a legacy encoding does not cost the station its stream. Absent only for
// input over kQZPlaylistMaxBytes.
std::optional<std::string> decodeText(std::span<const std::uint8_t> bytes);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUTF8(std::span<const std::uint8_t> bytes);

// Lines split at every line-break character (LF, CR, VT, FF, NEL, U+2028,
// U+2029); CR LF gives an empty line in between, which matches nothing.
std::vector<std::string_view> splitLines(std::string_view text);

// Trimmed of ASCII white space and line breaks.
std::string_view trim(std::string_view text);

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// An http or https address (scheme in any case) with something after "//".
bool isStreamAddress(std::string_view text);

// A relative reference (RFC 3986) that can name a stream beside a playlist:
// no scheme, no blanks or control characters, not a bare fragment.
bool isRelativeReference(std::string_view text);

// An address as written in a playlist made into one a URL can hold: ASCII
// tabs and line breaks dropped, the ends trimmed, blanks, controls and
// non-ASCII bytes percent-encoded (as browsers and other players do).
std::string encodedAddress(std::string_view text);

// The value of the lowest-numbered "<key><n>=<value>" line (key compared
// ignoring case, blanks around key and value ignored, a missing number counts
// as 0, ties go to the earlier line) whose value `accept` takes.
std::optional<std::string> lowestNumberedEntry(std::string_view text, std::string_view key,
                                               const std::function<bool(std::string_view)>& accept);

}  // namespace qzplaylist

}  // namespace vantuo
