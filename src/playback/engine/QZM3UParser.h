#pragma once

#include "playback/engine/QZPlaylistParserProtocol.h"

namespace vantuo {

// M3U and extended M3U: the first line that holds an http or https address.
// Comment and directive lines ("#EXTINF", "#EXTM3U") are passed over, and
// relative paths too unless the reader asks with the playlist's address;
// blanks around an address are dropped.
class QZM3UParser : public QZPlaylistParserProtocol {
public:
protected:
    std::optional<std::string> firstEntry(std::span<const std::uint8_t> bytes, const EntryFilter& accept) const override;
};

}  // namespace vantuo
