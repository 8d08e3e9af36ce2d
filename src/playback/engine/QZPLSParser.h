#pragma once

#include "playback/engine/QZPlaylistParserProtocol.h"

namespace vantuo {

// PLS ("[playlist]" with File1=..., File2=...): the lowest-numbered File
// entry that holds an http or https address. The entry count, if any, is
// not trusted; keys match in any letter case and blanks around "=" and the
// value are dropped, as players of this format commonly accept.
class QZPLSParser : public QZPlaylistParserProtocol {
public:
protected:
    std::optional<std::string> firstEntry(std::span<const std::uint8_t> bytes, const EntryFilter& accept) const override;
    bool entriesAreAddresses() const override { return true; }
};

}  // namespace vantuo
