#pragma once

// The notifications and stored values that tie the search screen, its
// results list and the tab shell together.
#include <cstddef>

namespace vantuo {

// Posted by the search screen at the start of every search (no object, no
// user info): the results list waits for the reply.
inline constexpr const char* kSearchStartedNotification = "SearchStarted";
// Posted by the results list's pull to refresh: the search screen searches again.
inline constexpr const char* kSearchRefreshNotification = "SearchRefresh";
// Posted by the results list after the listener acted on a result: the
// search screen records the bar's text.
inline constexpr const char* kSearchTermNotification = "SearchTerm";
// Posted by the tab shell, user info {"term"}: a song search.
inline constexpr const char* kAutomaticSearchNotification = "AutomaticSearch";
inline constexpr const char* kAutomaticSearchTermKey = "term";

// User defaults: the latest terms (oldest first, at most 5) and a one-shot
// scope ("station", "song" or "podcast") left by a push message.
inline constexpr const char* kRecentSearchTermsKey = "RecentSearchTerms";
inline constexpr const char* kSearchScopeKey = "SearchScope";

// The screen view of both search screens.
inline constexpr const char* kSearchResultsScreenName = "Search Results";

inline constexpr const char* kStationSegment = "station";
inline constexpr const char* kSongSegment = "song";
inline constexpr const char* kPodcastSegment = "podcast";

// How many latest terms are kept, and how long a term must be to be asked for.
inline constexpr std::size_t kMaxRecentSearchTerms = 5;
inline constexpr std::size_t kMinimumSearchLength = 3;

}  // namespace vantuo
