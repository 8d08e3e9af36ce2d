#include "playback/engine/QZM3UParser.h"

#include "playback/engine/QZPlaylistText.h"

std::optional<std::string> QZM3UParser::parseStreamUrl(std::span<const std::uint8_t> bytes) const {
    const auto text = qzplaylist::decodeText(bytes);
    if (!text) return std::nullopt;
    for (std::string_view line : qzplaylist::splitLines(*text)) {
        line = qzplaylist::trim(line);
        if (line.empty() || line.front() == '#') continue;
        if (qzplaylist::isStreamAddress(line)) return std::string(line);
    }
    return std::nullopt;
}
