/*
 * Returns the first line that the filter accepts, after the bytes are decoded as text, each line
 * is trimmed, and blank and '#' lines are skipped. Returns nothing when decoding fails or no line
 * passes.
 */
#include "playback/engine/QZM3UParser.h"

#include "playback/engine/QZPlaylistText.h"

namespace vantuo {

std::optional<std::string> QZM3UParser::firstEntry(std::span<const std::uint8_t> bytes, const EntryFilter& accept) const {
    const auto text = qzplaylist::decodeText(bytes);
    if (!text) return std::nullopt;
    for (std::string_view line : qzplaylist::splitLines(*text)) {
        line = qzplaylist::trim(line);
        if (line.empty() || line.front() == '#') continue;
        if (accept(line)) return std::string(line);
    }
    return std::nullopt;
}

}  // namespace vantuo
