#pragma once

#include "playback/engine/QZPlaylistParserProtocol.h"

namespace vantuo {

// ASX, in its INI-like text form ("[Reference]" with Ref1=...) and its XML
// form (<ASX><Entry><Ref href="..."/></Entry></ASX>, tags in any letter case).
//
// The engine plays no ASX stream: the address is only classified. An http
// address comes back with the mms scheme (every "http://" in it replaced),
// which the reader reports as an MMS stream; https, mms and mmsh entries come
// back as they are. Entries of any other scheme are passed over.
class QZASXParser : public QZPlaylistParserProtocol {
public:
    std::optional<std::string> parseStreamUrl(std::span<const std::uint8_t> bytes) const override;

    // Whether the text form applies: the text begins with "[Reference]".
    bool isInPLSFormat(std::span<const std::uint8_t> bytes) const;

protected:
    // Never played, so never resolved: the classified address as it stands.
    std::optional<std::string> firstEntry(std::span<const std::uint8_t> bytes, const EntryFilter&) const override {
        return parseStreamUrl(bytes);
    }
};

}  // namespace vantuo
