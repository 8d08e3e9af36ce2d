#pragma once

namespace vantuo {

// The kind of favourites My stuff shows (also its segment's index).
enum VTOFavoritesType : unsigned long {
    VTOFavoritesTypeStations = 0,
    VTOFavoritesTypeSongs = 1,
    VTOFavoritesTypePodcasts = 2,
};

}  // namespace vantuo
