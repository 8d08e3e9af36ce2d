#pragma once

#include "data/Model.h"

namespace vantuo {

// The model "Model" of the local store ("Model.sqlite"): what the listener
// has seen of the catalogue. Every write goes through EntityManager; screens
// read it on the main context. Entity, attribute and relationship names are
// part of the interface (predicates and screens use them).
namespace model {

inline constexpr const char* kModelName = "Model";

inline constexpr const char* kStationEntity = "Station";
inline constexpr const char* kStreamEntity = "Stream";
inline constexpr const char* kPodcastEpisodeEntity = "PodcastEpisode";
inline constexpr const char* kSearchResultEntity = "SearchResult";
inline constexpr const char* kUserEntity = "User";
inline constexpr const char* kGenreEntity = "Genre";
inline constexpr const char* kTopicEntity = "Topic";
inline constexpr const char* kTypeEntity = "Type";

// Home section numbers (Station.sectionPosition).
inline constexpr long kSectionNone = -10;           // in no home section; every reset writes it
inline constexpr long kSectionSponsored = -1;       // sponsored slot (homeSponsoredPosition 1 to 6)
inline constexpr long kSectionUnassigned = 0;       // becomes -10 when the application goes to the background
inline constexpr long kSectionLastPlayed = 1;
inline constexpr long kSectionLocal = 3;
inline constexpr long kSectionRecommended = 10;

// The model, built once and shared by every stack of the process.
//
// Beyond the names, the model fixes: every boolean starts NO and the
// counters (local, highlightPosition, editorRank, homeSponsoredPosition,
// streamPlayingStatus) start 0, so that predicates such as "sponsored == 0"
// or "streamPlayingStatus != 0" see untouched rows as the imports expect; a
// new station starts in no home section (sectionPosition -10). A station's
// streams and podcast episodes are deleted with it. The inverses the
// catalogue leaves open are Station.recentlyPlayedBy (of
// User.recentStations) and Station.searchResults (of SearchResult.stations).
// A station's logos are named by the digest of their bytes
// (model/StoredLogos.h).
cd::ManagedObjectModelPtr managedObjectModel();

}  // namespace model

}  // namespace vantuo
