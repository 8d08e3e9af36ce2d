#pragma once

#include <optional>

#include "model/VTOSongInfo.h"

namespace vantuo {

// A list row that shows one song. The list screens offer such a row the
// like and unlike swipe actions of the song it shows, without knowing the
// row's class (the song rows live in a screen folder of their own).
class VTOSongRowCell {
public:
    virtual ~VTOSongRowCell() = default;
    // The row's song; none while the row shows no song.
    virtual std::optional<VTOSongInfo> rowSongInfo() const = 0;
};

}  // namespace vantuo
