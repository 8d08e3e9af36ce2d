#pragma once

#include "playback/engine/QZPlaylistParserProtocol.h"

// XSPF: the location of the first track that holds an http or https address,
// trimmed. Files that leave out the format's namespace are read too.
class QZXSPFParser : public QZPlaylistParserProtocol {
public:
    std::optional<std::string> parseStreamUrl(std::span<const std::uint8_t> bytes) const override;
};

inline constexpr const char* kQZXSPFNamespace = "http://xspf.org/ns/0/";
