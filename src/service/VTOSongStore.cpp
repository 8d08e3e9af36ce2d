/*
 * Keeps the process's song store, a singleton made under gSongStoreMutex. Its fetches build
 * service parameters, call the shared session manager's vto_GET or vto_POST, and map the JSON
 * reply into song values. The liked-songs fetch reshapes each page item with bookmarkRecord before
 * decoding and saves the result in bookmarkList_, which isSongBookmarked reads under mutex_. Add,
 * remove and reorder go through changeBookmark, which sends on bookmarksUpdatedSubject_ after a
 * successful reply. The store subscribes to that subject once, when sharedStore() creates it, and
 * discards the disk cache's "user_mysongs" entry on every change.
 */
#include "service/VTOSongStore.h"

#include <utility>

#include "foundation/SingletonResets.h"
#include "service/DiskURLCache.h"
#include "service/NSError+Radio.h"
#include "service/VTORadioSessionManager.h"
#include "service/VTOStoreSupport.h"

namespace vantuo {

namespace {

// Tests drop the shared instance between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kSongStoreResetRegistered =
    ns::SingletonResets::add("VTOSongStore", [] { VTOSongStore::resetSharedStoreForTesting(); });

// Guards gSharedSongStore in sharedStore() and resetSharedStoreForTesting().
std::mutex gSongStoreMutex;
std::shared_ptr<VTOSongStore> gSharedSongStore;

// An absent string and an empty string both count as no text.
bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

// One record per bookmark item: the bookmark's fields, the song's metadata
// over them, and the store links where the link template looks for them.
// The bookmark's own "id" and "streamTitle" stay: reordering and removing
// name the bookmark by them, and the metadata's "id" is the song's.
ns::Value bookmarkRecord(const ns::Value& item) {
    // The record starts as an empty dictionary, so an item with neither part still gives a
    // dictionary rather than null.
    ns::Value record(ns::Dictionary{});
    const ns::Dictionary* bookmark = item.get("songBookmark").getDictionary();
    if (bookmark) {
        for (const auto& [key, value] : *bookmark) record.set(key, value);
    }
    if (const ns::Dictionary* info = item.get("songInfo").getDictionary()) {
        for (const auto& [key, value] : *info) {
            // The bookmark's "id" and "streamTitle" win only if the bookmark has them. For
            // example, bookmark {"id":"b7","streamTitle":"A - B"} with info
            // {"id":"s3","artist":"A"} gives {"id":"b7","streamTitle":"A - B","artist":"A"}.
            if (bookmark && (key == "id" || key == "streamTitle") && bookmark->count(key)) continue;
            record.set(key, value);
        }
    }
    // Links are read from the item's top level; a missing or null value adds nothing.
    if (const ns::Value* links = item.find("purchaseInfos"); links && !links->isNull()) record.set("purchaseInfos", *links);
    return record;
}

}  // namespace

std::shared_ptr<VTOSongStore> VTOSongStore::sharedStore() {
    std::shared_ptr<VTOSongStore> store;
    bool made = false;
    {
        std::lock_guard lock(gSongStoreMutex);
        if (!gSharedSongStore) {
            gSharedSongStore = std::make_shared<VTOSongStore>();
            made = true;
        }
        store = gSharedSongStore;
    }
    // Only the caller that created the store subscribes, and only after the lock is released, so
    // the subscription happens once per instance.
    if (made) store->subscribeBookmarkUpdates();
    return store;
}

void VTOSongStore::resetSharedStoreForTesting() {
    std::lock_guard lock(gSongStoreMutex);
    // Callers that already hold the old store keep it; the next sharedStore() call makes a new one
    // with a new subscription.
    gSharedSongStore.reset();
}

void VTOSongStore::subscribeBookmarkUpdates() {
    // The kept list misses the change: not served again, also while the
    // cache is not online (a new home's never is before an account refresh).
    bookmarksUpdatedSubject_.subscribe([](const bool&) {
        // Runs for every value, whether true or false, and does not capture the store.
        if (auto cache = vantuo::stores::sharedDiskURLCache()) cache->discardCacheForKey("user_mysongs");
    });
}

// std::set is sorted and unique, so {"b","a"} gives "a, b".
std::optional<std::string> VTOSongStore::cslFromSet(const std::set<std::string>& names) {
    if (names.empty()) return std::nullopt;
    std::string text;
    for (const auto& name : names) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

rx::Signal<std::optional<VTOSongList>> VTOSongStore::fetchPlaylistWithProperties(
    const std::set<std::string>& properties, const std::optional<std::string>& stationId, unsigned long numberOfTitles) {
    if (!stationId)
        return rx::Signal<std::optional<VTOSongList>>::error(vantuo::vto_errorWithCode(VTOErrorCodeNoStationId));
    // The title count is sent as text; "properties" is left out when the set is empty.
    ns::Dictionary parameters{{"station", *stationId}, {"numberoftitles", std::to_string(numberOfTitles)}};
    if (auto csl = cslFromSet(properties)) parameters["properties"] = *csl;
    return vantuo::stores::sessionManager()
        ->vto_GET("search/nowPlaying", ns::Value(parameters))
        .map([](const ns::Value& reply) -> std::optional<VTOSongList> {
            // A reply that does not decode gives an absent list; otherwise songs with neither a
            // name or stream title nor an artist are dropped.
            auto songs = vantuo::stores::decodeList<VTOSongInfo>(reply);
            if (!songs) return std::nullopt;
            VTOSongList kept;
            for (const auto& song : *songs) {
                if (hasText(song.songNameOrStreamTitle()) || hasText(song.artistName())) kept.push_back(song);
            }
            return kept;
        });
}

rx::Signal<VTONowPlayingMap> VTOSongStore::fetchNowPlayingForStations(const std::vector<VTOStation>& stations) {
    // The ids are joined with a bare comma, unlike cslFromSet's ", ", and stations without a uid
    // are skipped: uids "12" and "40" give "12,40".
    std::string ids;
    for (const auto& station : stations) {
        if (!station.uid()) continue;
        if (!ids.empty()) ids += ",";
        ids += *station.uid();
    }
    // Completes at once without a value, and no request is sent.
    if (ids.empty()) return rx::Signal<VTONowPlayingMap>::empty();
    return vantuo::stores::sessionManager()
        ->vto_GET("search/nowplayingbystations", ns::Value(ns::Dictionary{{"stations", ids}, {"numberoftitles", 1}}))
        .map([](const ns::Value& reply) {
            VTONowPlayingMap playing;
            // The reply maps each station id to a song array; only the first song is used. Empty
            // arrays, non-arrays and songs that do not decode are skipped. The session manager
            // never collects this route's bodies for its disk cache.
            if (const ns::Dictionary* entries = reply.getDictionary()) {
                for (const auto& [stationId, songs] : *entries) {
                    const ns::Array* list = songs.getArray();
                    if (!list || list->empty()) continue;
                    if (auto song = mapping::JSONAdapter::modelOfClass<VTOSongInfo>(list->front()))
                        playing.emplace(stationId, *song);
                }
            }
            return playing;
        });
}

rx::Signal<std::optional<VTOSongList>> VTOSongStore::fetchBookmarkedSongs() {
    return fetchBookmarkedSongsInternal(kWholeListSize, false);
}

rx::Signal<std::optional<VTOSongList>> VTOSongStore::fetchBookmarkedSongsAlphabetical(bool alphabetical) {
    return fetchBookmarkedSongsInternal(kWholeListSize, alphabetical);
}

rx::Signal<std::optional<VTOSongList>> VTOSongStore::fetchBookmarkedSongsInternal(unsigned long pageSize,
                                                                                   bool alphabetical) {
    // sortalphabetical is sent as text; sizeperpage is added only when the page size is nonzero.
    ns::Dictionary parameters{
        {"list", "SONG"}, {"enrich", "true"}, {"sortalphabetical", alphabetical ? "true" : "false"}};
    if (pageSize != 0) parameters["sizeperpage"] = pageSize;
    // A weak pointer keeps a pending request from holding the store alive; if the store is gone,
    // the list is still delivered but not saved.
    std::weak_ptr<VTOSongStore> weak = weak_from_this();
    return vantuo::stores::failingOnServiceFailure(
               vantuo::stores::sessionManager()->vto_GET("user/bookmarks", ns::Value(parameters)))
        .map([weak](const ns::Value& reply) -> std::optional<VTOSongList> {
            std::optional<VTOSongList> songs;
            // Without a "songBookmarks.pageItems" array the result stays absent, and that absent
            // value is saved too, clearing the kept list.
            if (const ns::Array* items = reply.get("songBookmarks").get("pageItems").getArray()) {
                ns::Array records;
                records.reserve(items->size());
                for (const ns::Value& item : *items) records.push_back(bookmarkRecord(item));
                songs = vantuo::stores::decodeList<VTOSongInfo>(ns::Value(std::move(records)));
            }
            if (auto self = weak.lock()) self->setBookmarkList(songs);
            return songs;
        });
}

rx::Signal<bool> VTOSongStore::changeBookmark(const std::string& route, ns::Dictionary parameters, bool updateValue) {
    std::weak_ptr<VTOSongStore> weak = weak_from_this();
    // defer creates the POST at subscription time from the captured copies, so every subscription
    // posts again.
    return rx::Signal<bool>::defer([route, parameters, updateValue, weak] {
        return vantuo::stores::sessionManager()
            ->vto_POST(route, ns::Value(parameters))
            .flattenMap([updateValue, weak](const ns::Value& reply) {
                // An unsuccessful reply becomes an error built from the reply, and the subject is
                // not notified.
                if (!vantuo::stores::replySucceeded(reply))
                    return rx::Signal<bool>::error(vantuo::vto_errorFromWebServiceResult(reply));
                // updateValue is true for add and reorder and false for remove.
                if (auto self = weak.lock()) self->bookmarksUpdatedSubject_.sendNext(updateValue);
                return rx::Signal<bool>::just(true);
            });
    });
}

rx::Signal<bool> VTOSongStore::addSongBookmark(const std::optional<std::string>& streamTitle) {
    if (!streamTitle) return rx::Signal<bool>::error(vantuo::vto_errorWithCode(VTOErrorCodeGenericRetry));
    return changeBookmark("user/addsongbookmark", {{"streamtitle", *streamTitle}}, true);
}

rx::Signal<bool> VTOSongStore::removeSongBookmark(const std::optional<std::string>& streamTitle) {
    if (!streamTitle) return rx::Signal<bool>::error(vantuo::vto_errorWithCode(VTOErrorCodeGenericRetry));
    return changeBookmark("user/removesongbookmark", {{"streamtitle", *streamTitle}}, false);
}

rx::Signal<bool> VTOSongStore::reorderSongBookmark(const std::optional<std::string>& songId,
                                                   const std::optional<std::string>& previousSong) {
    if (!songId) return rx::Signal<bool>::error(vantuo::vto_errorWithCode(VTOErrorCodeGenericRetry));
    ns::Dictionary parameters{{"songid", *songId}};
    // "after" is sent only when a previous song is given.
    if (previousSong) parameters["after"] = *previousSong;
    return changeBookmark("user/movesongbookmark", std::move(parameters), true);
}

bool VTOSongStore::isSongBookmarked(const VTOSongInfo& song) const {
    // Works on a copy taken under the lock. A song without a stream title is never reported as
    // bookmarked.
    const auto list = bookmarkList();
    if (!list || !song.streamTitle()) return false;
    for (const auto& s : *list) {
        if (s.streamTitle() == song.streamTitle()) return true;
    }
    return false;
}

std::optional<VTOSongList> VTOSongStore::bookmarkList() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so callers can iterate it without holding mutex_.
    return bookmarkList_;
}

void VTOSongStore::setBookmarkList(std::optional<VTOSongList> list) {
    std::lock_guard lock(mutex_);
    bookmarkList_ = std::move(list);
}

}  // namespace vantuo
