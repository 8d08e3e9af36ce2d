#include "playback/engine/QZPLSParser.h"

#include "playback/engine/QZPlaylistText.h"

std::optional<std::string> QZPLSParser::parseStreamUrl(std::span<const std::uint8_t> bytes) const {
    const auto text = qzplaylist::decodeText(bytes);
    if (!text) return std::nullopt;
    return qzplaylist::lowestNumberedEntry(*text, "File", qzplaylist::isStreamAddress);
}
