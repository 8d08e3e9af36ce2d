#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/URL.h"

namespace vantuo {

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

    // The first entry that is an http or https address, as written.
    virtual std::optional<std::string> parseStreamUrl(std::span<const std::uint8_t> bytes) const {
        return firstEntry(bytes, isAbsoluteEntry);
    }

    // What the reader plays: the first entry that is an http or https
    // address or a reference relative to the playlist (a PLS "File1=b.mp3"),
    // resolved against the playlist's address as other players do. The
    // reader still checks that the result is http or https.
    virtual std::optional<ns::URL> streamURL(std::span<const std::uint8_t> bytes,
                                             const ns::URL& playlistAddress) const;

protected:
    using EntryFilter = std::function<bool(std::string_view)>;
    // The first entry in the playlist's own order that `accept` takes, trimmed.
    virtual std::optional<std::string> firstEntry(std::span<const std::uint8_t> bytes,
                                                  const EntryFilter& accept) const = 0;
    static bool isAbsoluteEntry(std::string_view entry);
    static bool isAbsoluteOrRelativeEntry(std::string_view entry);
    // Formats whose entries are addresses and nothing else (PLS File
    // entries, XSPF locations) take them as other players do: tabs and line
    // breaks inside dropped, blanks and other bytes an address cannot hold
    // percent-encoded ("File1=a b.mp3" plays "a%20b.mp3"). M3U lines are
    // taken as written, since a line with blanks there is as likely a note.
    virtual bool entriesAreAddresses() const { return false; }
};

// Playlists are a few kilobytes; anything larger is not a playlist, and a
// reader should stop collecting once a body passes this size. Parsers refuse
// larger input outright.
inline constexpr std::size_t kQZPlaylistMaxBytes = 1024 * 1024;

}  // namespace vantuo
