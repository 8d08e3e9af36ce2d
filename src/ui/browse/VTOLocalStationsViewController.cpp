/*
 * Lists stations near the device. Each fetch first resolves the current location into an optional
 * coordinate, then asks the shared station store for stations near it, and flattens the grouped
 * reply into rows of station objects. A page fetch returns those rows as they are. A count fetch
 * also caps how many rows the data source shows, and starts a now-playing request whose answer is
 * later applied to those same rows. Callbacks hold the controller only weakly, and the requests
 * are kept in the inherited now-playing request set.
 */
#include "ui/browse/VTOLocalStationsViewController.h"

#include "service/VTOSongStore.h"
#include "ui/browse/CLLocationManager+LocationSignals.h"

namespace vantuo {

namespace {

// Turns a grouped reply into one flat array of shared station objects. A missing reply stays
// missing (nullopt), so callers can tell a failed fetch from an empty one, which yields an empty
// array.
std::optional<ns::Array> itemsOfGroupings(const std::optional<VTOStationGroupingList>& groupings) {
    if (!groupings) return std::nullopt;
    ns::Array items;
    for (const VTOStation& station : VTOStationStore::flattenStationsInStationGroupings(*groupings))
        items.emplace_back(std::make_shared<VTOStation>(station));
    return items;
}

}  // namespace

std::shared_ptr<VTOLocalStationsViewController> VTOLocalStationsViewController::initWithType(
    VTOContentType type, const std::shared_ptr<VTOStationFilter>& filter, const std::string& title,
    const std::string& analyticsScreen, const std::string& analyticsHeaderClickScheme) {
    return ui::UIViewController::make<VTOLocalStationsViewController>(type, filter, title, analyticsScreen,
                                                                      analyticsHeaderClickScheme);
}

std::shared_ptr<VTOStationListViewController> VTOLocalStationsViewController::makeListOfOwnClass(
    VTOContentType type, const std::shared_ptr<VTOStationFilter>& filter, const std::string& title,
    const std::string& analyticsScreen, const std::string& analyticsHeaderClickScheme) const {
    // Overrides the base hook so that a full list opened from a local section is again a local
    // list, and so keeps its location-based fetches.
    return initWithType(type, filter, title, analyticsScreen, analyticsHeaderClickScheme);
}

rx::Signal<std::optional<VTOCoordinate>> VTOLocalStationsViewController::currentCoordinate() {
    // Deferred so that the location request starts anew on each subscription rather than once when
    // the signal is built; every refetch asks for a fresh fix.
    return rx::Signal<std::optional<VTOCoordinate>>::defer([] {
        // A location error is caught and turned into one empty coordinate instead of an error, so
        // the station fetch still runs, only without coordinates.
        return vto_currentLocationSignal(vto_locationSignalsSharedManager())
            .map([](const location::Location& fix) -> std::optional<VTOCoordinate> {
                return VTOCoordinate{fix.coordinate().latitude, fix.coordinate().longitude};
            })
            .catchTo(rx::Signal<std::optional<VTOCoordinate>>::just(std::nullopt));
    });
}

VTOContentViewController::ItemsSignal VTOLocalStationsViewController::fetchPage(unsigned long page) {
    auto filter = this->filter();
    // Filter and page are captured by value and the controller is not captured, so a pending
    // location request does not keep the controller alive.
    return currentCoordinate().flattenMap([filter, page](const std::optional<VTOCoordinate>& coordinate) {
        return VTOStationStore::sharedStore()->fetchStationsNear(coordinate, page, filter).map(itemsOfGroupings);
    });
}

VTOContentViewController::ItemsSignal VTOLocalStationsViewController::fetchNumberOfItems(unsigned long count) {
    // The cap is set before the fetch, so the data source shows at most `count` rows even though
    // kCountFetchSize stations are asked for; with count 20, 20 of up to 100 are shown.
    if (dataSource()) dataSource()->setLimitItems(count);
    auto filter = this->filter();
    auto weak = weakSelf<VTOLocalStationsViewController>();
    return currentCoordinate()
        .flattenMap([filter](const std::optional<VTOCoordinate>& coordinate) {
            return VTOStationStore::sharedStore()->fetchStationsNearCount(coordinate, kCountFetchSize, filter);
        })
        .map([weak](const std::optional<VTOStationGroupingList>& groupings) {
            auto items = itemsOfGroupings(groupings);
            auto self = weak.lock();
            // A failed reply, or a controller that no longer exists, skips the now-playing request
            // and returns the items unchanged.
            if (!items || !self) return items;
            // The rows show the titles when the reply comes; the stations
            // are passed on at once.
            VTOStationList stations;
            // The stations are copied out only to build the request; the callback gets the rows
            // themselves, so applyNowPlaying writes onto the very objects the list shows.
            for (const ns::Value& item : *items)
                if (auto s = item.getObjectAs<VTOStation>()) stations.push_back(*s);
            std::weak_ptr<VTOLocalStationsViewController> w = self;
            // The subscription joins the controller's request set, so it is disposed together with
            // the list's other now-playing requests.
            self->nowPlayingRequests().add(VTOSongStore::sharedStore()->fetchNowPlayingForStations(stations).subscribe(
                [w, rows = *items](const VTONowPlayingMap& songs) {
                    if (auto s = w.lock()) s->applyNowPlaying(rows, songs);
                }));
            return items;
        });
}

}  // namespace vantuo
