#pragma once

#include "playback/engine/QZPlaylistParserProtocol.h"

// M3U and extended M3U: the first line that holds an http or https address.
// Comment and directive lines ("#EXTINF", "#EXTM3U") and relative paths are
// passed over; blanks around an address are dropped.
class QZM3UParser : public QZPlaylistParserProtocol {
public:
    std::optional<std::string> parseStreamUrl(std::span<const std::uint8_t> bytes) const override;
};
