#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Date.h"

namespace ns {

// Small byte and text codecs shared by the value, archive and property-list
// code: base64, CRC-32, UTF-8 checks and the UTC ISO-8601 form that property
// lists use for dates.
namespace Codec {
std::string base64Encode(const std::uint8_t* bytes, std::size_t size);
inline std::string base64Encode(const std::vector<std::uint8_t>& d) { return base64Encode(d.data(), d.size()); }
// Skips white space; absent for any other character outside the alphabet or
// a bad length or padding.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

std::uint32_t crc32(const void* data, std::size_t size, std::uint32_t seed = 0);

bool isValidUTF8(std::string_view text);
// Replaces every malformed sequence with U+FFFD.
std::string sanitizeUTF8(std::string_view text);
// Appends the UTF-8 form of a code point (U+FFFD for surrogates and values
// beyond U+10FFFF).
void appendUTF8(std::string& out, std::uint32_t codePoint);

// The first and last second of the years 0001 to 9999, the dates that
// protocol and file texts can carry.
inline constexpr double kFirstFourDigitYearSeconds = -62135596800.0;
inline constexpr double kLastFourDigitYearSeconds = 253402300799.0;

// "2024-03-01T12:00:00Z"; fractional seconds are written only when
// withFraction is true and the date has them (".250"). A date outside the
// years 0001 to 9999 is written as the nearest of them.
std::string formatISO8601UTC(Date d, bool withFraction = false);
// Accepts "YYYY-MM-DDTHH:MM:SS[.fff]Z" and a numeric offset "+hh:mm"/"+hhmm".
std::optional<Date> parseISO8601UTC(std::string_view text);
}  // namespace Codec

}  // namespace ns
