#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/ManagedObject.h"
#include "data/Predicate.h"
#include "data/SortDescriptor.h"
#include "playback/VTOPlayInfo.h"

// Play-info dictionaries of the local store's objects (the category
// NSManagedObject(PlayingInfo)). Main context, main thread.
namespace vantuo {

// The play-info of a Station row; absent for any other entity and when the
// station cannot be played from what is stored: no stream address (then
// the listener is told with an overlay message and the station's play
// status becomes 3) or no subdomain. A stream without a content type plays
// (the play-info then has none); a podcast plays its latest episode, whose
// title is the now-playing song and the streamer's episode record. A
// station that was never loaded in full is also asked for again. Sort
// descriptors are kept only together with a predicate.
std::optional<VTOPlayInfo> playInfoWithStationListName(const cd::ManagedObject& station,
                                                       const std::optional<std::string>& stationListName,
                                                       const std::optional<cd::Predicate>& stationListPredicate,
                                                       const std::optional<std::vector<cd::SortDescriptor>>& sortDescriptors,
                                                       bool noPrerollAd);
std::optional<VTOPlayInfo> playInfoWithStationListName(const cd::ManagedObject& station,
                                                       const std::optional<std::string>& stationListName,
                                                       const std::optional<cd::Predicate>& stationListPredicate,
                                                       bool noPrerollAd);
std::optional<VTOPlayInfo> playInfoWithStationListName(const cd::ManagedObject& station,
                                                       const std::optional<std::string>& stationListName,
                                                       const std::optional<cd::Predicate>& stationListPredicate);
// The empty list name, no predicate.
std::optional<VTOPlayInfo> playInfo(const cd::ManagedObject& station);

// While one lives, play-infos made on this thread tell nobody of a station
// without an address: for a screen that only shows stations (a carousel
// laid out), where the listener asked for nothing. Playing asks again.
class PlayInfoShownOnly {
public:
    PlayInfoShownOnly();
    ~PlayInfoShownOnly();
    PlayInfoShownOnly(const PlayInfoShownOnly&) = delete;
    PlayInfoShownOnly& operator=(const PlayInfoShownOnly&) = delete;
    static bool active();
};

// The stored episode of a podcast's Station row that a play of the podcast
// plays: the one with the latest publication date (one without a date
// counts as the oldest); null when none is stored.
cd::ManagedObjectPtr latestStoredEpisode(const cd::ManagedObject& station);

// The play-info of a PodcastEpisode row with the caller's episode index;
// absent for any other entity and without address, content type or the
// station's subdomain.
std::optional<VTOPlayInfo> playInfoForPodcastEpisode(const cd::ManagedObject& episode, std::int64_t index);

}  // namespace vantuo
