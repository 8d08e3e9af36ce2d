/*
 * Decodes the playlist bytes to text and returns the lowest-numbered File entry that the caller's
 * filter accepts, or nothing.
 */
#include "playback/engine/QZPLSParser.h"

#include "playback/engine/QZPlaylistText.h"

namespace vantuo {

std::optional<std::string> QZPLSParser::firstEntry(std::span<const std::uint8_t> bytes, const EntryFilter& accept) const {
    const auto text = qzplaylist::decodeText(bytes);
    if (!text) return std::nullopt;
    return qzplaylist::lowestNumberedEntry(*text, "File", accept);
}

}  // namespace vantuo
