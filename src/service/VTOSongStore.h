#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "model/VTOSongInfo.h"
#include "model/VTOStation.h"
#include "rx/Signal.h"
#include "rx/Subject.h"

namespace vantuo {

using VTOSongList = std::vector<VTOSongInfo>;
// Station id -> the song playing there.
using VTONowPlayingMap = std::map<std::string, VTOSongInfo>;

// The process-wide store of songs: a station's recent playlist, the song
// now playing on a set of stations, and the listener's liked songs with
// add, remove and reorder. Every operation returns a signal that sends one
// value and completes, or fails; a reply that does not decode gives an
// absent value. Call on the main thread; values arrive there.
class VTOSongStore : public std::enable_shared_from_this<VTOSongStore> {
public:
    static constexpr unsigned long kWholeListSize = 1000;

    static std::shared_ptr<VTOSongStore> sharedStore();
    static void resetSharedStoreForTesting();

    // GET "search/nowPlaying": the station's last titles, keeping only songs
    // with a title, stream title or artist. properties: the song property
    // names to ask for. A missing id fails at once with
    // VTOErrorCodeNoStationId.
    rx::Signal<std::optional<VTOSongList>> fetchPlaylistWithProperties(const std::set<std::string>& properties,
                                                                       const std::optional<std::string>& stationId,
                                                                       unsigned long numberOfTitles);
    // GET "search/nowplayingbystations": the current song per station id;
    // no stations (or none with a uid) completes without a value or request.
    rx::Signal<VTONowPlayingMap> fetchNowPlayingForStations(const std::vector<VTOStation>& stations);

    // The liked songs, 1000 per page, in the listener's order: each the
    // bookmark's fields with the song's metadata added (the bookmark keeps
    // its own id and stream title, which reorder and remove use).
    rx::Signal<std::optional<VTOSongList>> fetchBookmarkedSongs();
    rx::Signal<std::optional<VTOSongList>> fetchBookmarkedSongsAlphabetical(bool alphabetical);
    // Page size 0 asks for the service's default page.
    rx::Signal<std::optional<VTOSongList>> fetchBookmarkedSongsInternal(unsigned long pageSize, bool alphabetical);

    // Each posts when subscribed (every subscription again) and sends YES;
    // on success bookmarksUpdatedSignal sends YES (add, reorder) or NO
    // (remove). A missing title or id fails at once with
    // VTOErrorCodeGenericRetry.
    rx::Signal<bool> addSongBookmark(const std::optional<std::string>& streamTitle);
    rx::Signal<bool> removeSongBookmark(const std::optional<std::string>& streamTitle);
    rx::Signal<bool> reorderSongBookmark(const std::optional<std::string>& songId,
                                         const std::optional<std::string>& previousSong);

    // Whether the last fetched list holds the song's stream title (exact,
    // case included). No list: NO.
    bool isSongBookmarked(const VTOSongInfo& song) const;

    // "a, b, c" of the set's elements; absent for an empty set.
    static std::optional<std::string> cslFromSet(const std::set<std::string>& names);

    rx::Signal<bool> bookmarksUpdatedSignal() const { return bookmarksUpdatedSubject_; }
    rx::Subject<bool> bookmarksUpdatedSubject() const { return bookmarksUpdatedSubject_; }

    std::optional<VTOSongList> bookmarkList() const;
    void setBookmarkList(std::optional<VTOSongList> list);

    // Use sharedStore().
    VTOSongStore() = default;

private:
    void subscribeBookmarkUpdates();
    rx::Signal<bool> changeBookmark(const std::string& route, ns::Dictionary parameters, bool updateValue);

    rx::Subject<bool> bookmarksUpdatedSubject_;
    mutable std::mutex mutex_;
    std::optional<VTOSongList> bookmarkList_;
};

}  // namespace vantuo
