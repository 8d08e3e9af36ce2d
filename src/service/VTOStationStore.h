#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/URL.h"
#include "foundation/Value.h"
#include "model/VTOStation.h"
#include "model/VTOStationGrouping.h"
#include "rx/Signal.h"
#include "rx/Subject.h"
#include "service/VTOCacheManager.h"
#include "service/VTOStationFilter.h"
#include "ui/core/UIImage.h"

namespace vantuo {

using VTOStationList = std::vector<VTOStation>;
using VTOStationGroupingList = std::vector<VTOStationGrouping>;

// A place on earth, in degrees.
struct VTOCoordinate {
    double latitude = 0;
    double longitude = 0;
};

// Whether the application may use the device's location (the platform's
// numbering).
enum class VTOLocationAuthorizationStatus {
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    AuthorizedAlways = 3,
    AuthorizedWhenInUse = 4,
};

// The process-wide store of station values from the web service: station
// lists by filter (paged, plain or grouped), local stations, one station's
// record, logos, the listener's favourite stations and podcasts, and the
// push of the song now playing.
//
// Every operation returns a signal that sends one value and completes, or
// fails; nothing is requested before the signal is subscribed to (the local
// favourite change of the bookmark operations happens at the call). A reply
// that does not decode gives an absent value, not an error. Call on the
// main thread; values arrive there (logos excepted).
class VTOStationStore : public VTOStationListRefetching, public std::enable_shared_from_this<VTOStationStore> {
public:
    // Page sizes: whole lists, a default page.
    static constexpr unsigned long kWholeListSize = 1000;
    static constexpr unsigned long kPageSize = 100;

    static std::shared_ptr<VTOStationStore> sharedStore();
    // Tests: the next sharedStore() makes a new store.
    static void resetSharedStoreForTesting();

    // The location permission, asked by the local-stations fetch; without a
    // provider it counts as not determined (which allows the coordinates).
    static void setLocationAuthorizationStatusProvider(std::function<VTOLocationAuthorizationStatus()> provider);

    // MARK: Lists

    // Page 1 of 1000.
    rx::Signal<std::optional<VTOStationList>> fetchStationsWithFilter(const std::shared_ptr<VTOStationFilter>& filter);
    // The page (counted from 1) of 100.
    rx::Signal<std::optional<VTOStationList>> fetchStationsWithFilter(const std::shared_ptr<VTOStationFilter>& filter,
                                                                      unsigned long page);
    // Page 1 of n.
    rx::Signal<std::optional<VTOStationList>> fetchStationsWithFilterCount(
        const std::shared_ptr<VTOStationFilter>& filter, unsigned long count);
    // No filter, a search for the empty text and an unknown type complete
    // without a value and without a request. Grouped replies are flattened.
    rx::Signal<std::optional<VTOStationList>> fetchStationsWithFilter(const std::shared_ptr<VTOStationFilter>& filter,
                                                                      unsigned long page, unsigned long count);

    // A plain list: {"pageItems": [...]}, the favourites reply, or an array.
    rx::Signal<std::optional<VTOStationList>> fetchStationsWithRoute(const std::string& route,
                                                                     const ns::Dictionary& parameters,
                                                                     unsigned long page, unsigned long count);
    // A grouped list: the reply's "categories".
    rx::Signal<std::optional<VTOStationGroupingList>> fetchGroupedStationsWithRoute(const std::string& route,
                                                                                   const ns::Dictionary& parameters,
                                                                                   unsigned long page,
                                                                                   unsigned long count);
    rx::Signal<std::optional<VTOStationGroupingList>> fetchGroupedStationsWithRoute(const std::string& route,
                                                                                   const ns::Dictionary& parameters,
                                                                                   unsigned long page);
    rx::Signal<std::optional<VTOStationGroupingList>> fetchGroupedStationsWithRouteCount(
        const std::string& route, const ns::Dictionary& parameters, unsigned long count);
    // Every group's stations, group after group.
    static VTOStationList flattenStationsInStationGroupings(const VTOStationGroupingList& groupings);

    // The groups of "search/localstations"; the coordinate goes along
    // unless location access is restricted or denied. Without one (no fix)
    // none goes, and the service chooses the stations itself (0, 0 would be
    // a real place).
    rx::Signal<std::optional<VTOStationGroupingList>> fetchStationsNear(
        std::optional<VTOCoordinate> coordinate, unsigned long page, const std::shared_ptr<VTOStationFilter>& filter);
    rx::Signal<std::optional<VTOStationGroupingList>> fetchStationsNearCount(
        std::optional<VTOCoordinate> coordinate, unsigned long count, const std::shared_ptr<VTOStationFilter>& filter);

    rx::Signal<std::optional<VTOStationList>> fetchBookmarkedStations();
    rx::Signal<std::optional<VTOStationList>> fetchBookmarkedPodcasts();
    // The station favourites followed by the podcast favourites, once both
    // arrived; absent when the station list is.
    rx::Signal<std::optional<VTOStationList>> fetchBookmarkedStationsAndPodcasts();

    // MARK: One station

    // A missing id fails at once with VTOErrorCodeNoStationId.
    rx::Signal<std::optional<VTOStation>> fetchStationInfo(const std::optional<std::string>& stationId);
    // The image at the address (nullptr when the data is no image); fails
    // for a transport error or a status other than 200, at once (-1) for a
    // missing address. Values arrive on the URL session's queue; disposing
    // cancels the request.
    rx::Signal<ui::UIImagePtr> fetchStationLogo(const std::optional<ns::URL>& url);

    // MARK: Favourites

    // Each changes the local store's favourites at once (through the entity
    // manager, without its overlay message), then posts the change when
    // subscribed (every subscription posts again) and sends YES. On success
    // bookmarksUpdatedSignal sends YES (add, reorder) or NO (remove). When
    // the service refuses the change, the signal fails with the service's
    // error and the local change is taken back; after a transport failure
    // the local change stays (the service may have made it). A refused add
    // or remove that the account's favourites, asked again, agree with (a
    // station neither list holds removed, one a list holds added) is a
    // success; while either list cannot be had, a refused removal stands.
    // A missing or non-numeric id fails at once with
    // VTOErrorCodeNoStationId and changes nothing.
    rx::Signal<bool> addStationBookmark(const std::optional<std::string>& stationId);
    rx::Signal<bool> removeStationBookmark(const std::optional<std::string>& stationId);
    // previousStation: the id the station now follows; none for the top.
    rx::Signal<bool> reorderStationBookmark(const std::optional<std::string>& stationId,
                                            const std::optional<std::string>& previousStation);

    // From the kept lists: a podcast (type 1) among the podcast favourites,
    // anything else among the station favourites, by uid. No list: NO. An
    // add or remove the service confirmed after the kept list was asked for
    // counts over the list: until a list asked for after the change comes,
    // the list kept is older than the listener's own change.
    bool isFavoriteStation(const ns::Value& station) const;
    bool isFavoriteStation(const VTOStation& station) const;
    // Whether a list that answers isFavoriteStation for the station (the
    // podcasts' or the stations') was kept yet.
    bool hasFavoritesFor(const ns::Value& station) const;

    // YES after an add or reorder, NO after a remove, nil when the local
    // favourites changed elsewhere (the entity manager's bookmarks-updated
    // handler sends that: bookmarksUpdatedSubject().sendNext(std::nullopt)).
    rx::Signal<std::optional<bool>> bookmarksUpdatedSignal() const { return bookmarksUpdatedSubject_; }
    rx::Subject<std::optional<bool>> bookmarksUpdatedSubject() const { return bookmarksUpdatedSubject_; }

    // Sends (on the thread of the reply's decoding, the main thread) each
    // time a kept list below was replaced or a change was confirmed:
    // isFavoriteStation may answer otherwise now.
    rx::Signal<rx::Unit> keptFavoritesChangedSignal() const { return keptFavoritesChangedSubject_; }

    // The favourites of the newest request whose reply carried them
    // (replies may land out of order: one asked for earlier than the list
    // kept is not kept); absent until then.
    std::optional<VTOStationList> bookmarksStations() const;
    // Kept as the newest answer.
    void setBookmarksStations(std::optional<VTOStationList> stations);
    std::optional<VTOStationList> bookmarksPodcasts() const;
    void setBookmarksPodcasts(std::optional<VTOStationList> podcasts);

    // MARK: Song push

    // GET "pushmetadata/pushplayingsong"; the value is the raw reply. A
    // missing subdomain fails at once with VTOErrorCodeNoStationId, a
    // missing title with VTOErrorCodeGenericRetry.
    rx::Signal<ns::Value> pushPlayingSongWithSubDomain(const std::optional<std::string>& subdomain,
                                                       const std::optional<std::string>& song);

    // VTOStationListRefetching: the cache refresh loop's page fetch.
    void refetchStationsWithFilter(const std::shared_ptr<VTOStationFilter>& filter, long page) override;

    // Use sharedStore().
    VTOStationStore();

private:
    // The local-stations request's parameters: the filter's and, when
    // allowed and known, the coordinate.
    ns::Dictionary nearParameters(const std::optional<VTOCoordinate>& coordinate,
                                  const std::shared_ptr<VTOStationFilter>& filter) const;
    void subscribeBookmarkUpdates();
    // A station list reply, at most `count` stations (the page asked for);
    // `asked` numbers its request (askFavorites).
    std::optional<VTOStationList> decodePlainList(const ns::Value& reply, std::size_t count, std::uint64_t asked);
    // Numbers a list request as it is made: a later request, a higher number.
    std::uint64_t askFavorites();
    // One kept list and the number of the request it answered.
    struct KeptList {
        std::optional<VTOStationList> list;
        std::uint64_t asked = 0;
    };
    void keep(KeptList& kept, std::optional<VTOStationList> list, std::uint64_t asked);
    // An add or remove the service confirmed, after every request numbered
    // up to `asked` was made.
    struct ConfirmedChange {
        std::uint64_t asked = 0;
        std::string stationId;
        bool held = false;
    };
    void confirmChange(const std::string& stationId, bool held);
    // wantHeld: whether the listener wants the account to hold the station
    // afterwards (add, remove); none for a move.
    rx::Signal<bool> changeBookmark(const std::string& route, ns::Dictionary parameters, bool updateValue,
                                    std::function<void()> undoLocalChange, std::optional<bool> wantHeld);
    // Whether the account's favourites (asked afresh) hold the station;
    // absent when the reply does not say.
    rx::Signal<std::optional<bool>> accountHoldsFavorite(const std::string& stationId);

    rx::Subject<std::optional<bool>> bookmarksUpdatedSubject_;
    rx::Subject<rx::Unit> keptFavoritesChangedSubject_;
    mutable std::mutex mutex_;
    std::uint64_t lastAsked_ = 0;
    KeptList bookmarksStations_;
    KeptList bookmarksPodcasts_;
    // Oldest first; dropped once both kept lists were asked for after them.
    std::vector<ConfirmedChange> confirmed_;
};

}  // namespace vantuo
