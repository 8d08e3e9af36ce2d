#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// A playlist format that yields the one stream address to play.
//
// Every parser gives the first usable entry, or nothing; the reader turns
// nothing, or text that makes no address, into a playlist error. Only http
// and https entries are usable (ASX, which is never played, also names mms
// and mmsh streams; see QZASXParser). Parsers keep no state, so one instance
// can be reused for any number of playlists.
class QZPlaylistParserProtocol {
public:
    virtual ~QZPlaylistParserProtocol() = default;

    virtual std::optional<std::string> parseStreamUrl(std::span<const std::uint8_t> bytes) const = 0;
};

// Playlists are a few kilobytes; anything larger is not a playlist, and a
// reader should stop collecting once a body passes this size. Parsers refuse
// larger input outright.
inline constexpr std::size_t kQZPlaylistMaxBytes = 1024 * 1024;
