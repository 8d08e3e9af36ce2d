#pragma once

#include <string>
#include <vector>

#include "data/Predicate.h"
#include "data/SortDescriptor.h"
#include "foundation/Object.h"
#include "foundation/Value.h"

namespace vantuo {

// The play-info dictionary that lists send with a play request
// ("VTOPlayNotification"): the station dictionary, whose keys mirror the
// properties of VTOStation so that playback reads both alike, the chosen
// stream address and content type, and for an episode its index. Build one
// with NSManagedObject+PlayingInfo.h.
using VTOPlayInfo = ns::Dictionary;

inline constexpr const char* kPlayInfoStationKey = "station";
inline constexpr const char* kPlayInfoStreamURLKey = "streamURL";
inline constexpr const char* kPlayInfoStreamUrlKey = "streamUrl";
inline constexpr const char* kPlayInfoContentTypeKey = "contentType";
inline constexpr const char* kPlayInfoNoPrerollAdKey = "noPrerollAd";
inline constexpr const char* kPlayInfoPodcastEpisodeKey = "podcastEpisode";

// The list context under the station dictionary's "dataSource", from which
// the full-screen player rebuilds the list the station was picked from.
inline constexpr const char* kPlayInfoDataSourceKey = "dataSource";
inline constexpr const char* kDataSourceStationListNameKey = "stationListName";
inline constexpr const char* kDataSourceDataArrayKey = "dataArray";
inline constexpr const char* kDataSourceUseFetchedResultsControllerKey = "useFetchedResultsControllerForStationList";
inline constexpr const char* kDataSourceStationListPredicateKey = "stationListPredicate";
inline constexpr const char* kDataSourceStationListSortDescriptorsKey = "stationListSortDescriptors";

// A list's fetch condition carried inside a play-info.
class VTOStationListPredicate : public ns::Object {
public:
    explicit VTOStationListPredicate(cd::Predicate p) : predicate(std::move(p)) {}
    std::string className() const override { return "NSPredicate"; }
    std::string description() const override { return predicate.description(); }
    const cd::Predicate predicate;
};

// A list's sort order carried inside a play-info.
class VTOStationListSortDescriptors : public ns::Object {
public:
    explicit VTOStationListSortDescriptors(std::vector<cd::SortDescriptor> d) : descriptors(std::move(d)) {}
    std::string className() const override { return "NSSortDescriptors"; }
    const std::vector<cd::SortDescriptor> descriptors;
};

}  // namespace vantuo
