#pragma once

#include <libxml/tree.h>

#include "playback/engine/QZPlaylistParserProtocol.h"

namespace vantuo {

// XSPF: the location of the first track that holds an http or https address,
// trimmed. Files that leave out the format's namespace are read too. For the
// reader, a relative location is resolved against the xml:base of the track
// and its ancestors, and then against the playlist's address.
class QZXSPFParser : public QZPlaylistParserProtocol {
public:
    std::optional<ns::URL> streamURL(std::span<const std::uint8_t> bytes,
                                     const ns::URL& playlistAddress) const override;

protected:
    std::optional<std::string> firstEntry(std::span<const std::uint8_t> bytes, const EntryFilter& accept) const override;

private:
    class Bases;
    // Calls `found` with the element and the trimmed text of each location
    // `accept` takes, in document order, until it returns true.
    bool forEachLocation(std::span<const std::uint8_t> bytes, const EntryFilter& accept,
                         const std::function<bool(xmlNodePtr, std::string_view)>& found) const;
};

inline constexpr const char* kQZXSPFNamespace = "http://xspf.org/ns/0/";

}  // namespace vantuo
