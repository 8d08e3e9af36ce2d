#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/Observable.h"
#include "model/VTOStation.h"
#include "rx/Disposable.h"
#include "service/VTOSongStore.h"
#include "service/VTOStationFilter.h"
#include "service/VTOStationStore.h"
#include "ui/browse/VTOListViewController.h"

namespace vantuo {

class VTOStickyPlayerViewController;

// Which stations the recents list shows.
enum VTORecentStationsFilteringOption : unsigned long {
    VTORecentStationsFilteringOptionAll = 0,
    VTORecentStationsFilteringOptionStations = 1,  // station type 0
    VTORecentStationsFilteringOptionPodcasts = 2,  // station type 1
};

// The stations (or podcasts) of one station filter in station rows: a
// section of a composite page whose header opens the matching stand-alone
// list, or a stand-alone list (full, paged or the first twenty) with sort
// segments chosen by the filter's type, the now-playing titles of its
// stations, rank numbers in the top-stations list, reordering of the
// listener's own lists, and an optional sticky mini player above it.
class VTOStationListViewController : public VTOListViewController {
public:
    // The page size of paged lists (the station store's).
    static constexpr unsigned long kPageSize = VTOStationStore::kPageSize;
    static constexpr double kInnerStickyPlayerPhoneHeight = 50;
    static constexpr double kInnerStickyPlayerPadHeight = 66;

    // The my-stuff page for a favourites type (0 stations, 1 songs, 2
    // podcasts): the header of a my-stations or my-podcasts section opens
    // it. Installed by the application at launch; without one the header
    // opens nothing.
    using FavoritesScreenFactory = std::function<ui::UIViewControllerPtr(long favoritesType)>;
    static void setFavoritesScreenFactory(FavoritesScreenFactory factory);
    // The installed factory (also used by the song lists' liked-songs
    // section); empty when none is installed.
    static const FavoritesScreenFactory& favoritesScreenFactory();

    // The filter is copied; the title also names the list's stations.
    static std::shared_ptr<VTOStationListViewController> initWithType(VTOContentType type,
                                                                      const std::shared_ptr<VTOStationFilter>& filter,
                                                                      const std::string& title,
                                                                      const std::string& analyticsScreen,
                                                                      const std::string& analyticsHeaderClickScheme);
    // The stand-alone list a section's show-all opens: full for filter
    // types 8, 9, 11, 14-17, the first twenty for 10, paged for the others;
    // of the section's own class.
    static std::shared_ptr<VTOStationListViewController> longStationListControllerFrom(
        const std::shared_ptr<VTOStationListViewController>& section);

    // How many stations a count fetch asks the store for: 1000 for types
    // 8, 9, 11, 14, 15, 16 and 17, else 100.
    static unsigned long storeCountForFilterType(VTOStationFilterType type);

    VTOStationListViewController(VTOContentType type, const std::shared_ptr<VTOStationFilter>& filter,
                                 const std::string& title, const std::string& analyticsScreen,
                                 const std::string& analyticsHeaderClickScheme);
    ~VTOStationListViewController() override;

    // Each assignment (the same filter included) fetches again once the
    // view has loaded.
    const std::shared_ptr<VTOStationFilter>& filter() const { return filter_.get(); }
    void setFilter(std::shared_ptr<VTOStationFilter> filter) { filter_.set(std::move(filter)); }
    VTORecentStationsFilteringOption recentStationsFilteringOption() const { return recentOption_.get(); }
    void setRecentStationsFilteringOption(VTORecentStationsFilteringOption option) { recentOption_.set(option); }
    // The stations fetched so far (the top-stations list numbers its rows
    // by them).
    const std::vector<VTOStation>& fetchedStations() const { return *fetchedStations_; }

    // A station the list leaves out (the station page's own, in its
    // family's lists); carried over to the show-all list.
    const std::optional<std::string>& leftOutStationUid() const { return leftOutStationUid_; }
    void setLeftOutStationUid(std::optional<std::string> uid) { leftOutStationUid_ = std::move(uid); }

    bool needsInnerStickyPlayer() const { return needsInnerStickyPlayer_; }
    void setNeedsInnerStickyPlayer(bool needs) { needsInnerStickyPlayer_ = needs; }
    bool isFullScreenList() const { return isFullScreenList_; }
    void setIsFullScreenList(bool full) { isFullScreenList_ = full; }
    const std::shared_ptr<VTOStickyPlayerViewController>& innerStickyPlayer() const { return innerStickyPlayer_; }

    // The sticky mini player above the table (not in landscape), and away.
    void addInnerStickyPlayer();
    void removeInnerStickyPlayer();
    // Editing (reordering) of the listener's own lists (types 15 and 16).
    void startReorder();
    void endReorder();

    ItemsSignal fetchPage(unsigned long page) override;
    ItemsSignal fetchNumberOfItems(unsigned long count) override;
    ItemsSignal fetchAll() override;
    void didTapHeader() override;
    void didTapSortOrder(long index) override;

    void willDisplayCell(ui::UITableView& table, ui::UITableViewCell& cell, ui::NSIndexPath indexPath) override;
    bool shouldIndentWhileEditingRowAtIndexPath(ui::UITableView&, ui::NSIndexPath) override { return false; }

protected:
    void setupSignals() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // A new list of this class (the show-all page of this section).
    virtual std::shared_ptr<VTOStationListViewController> makeListOfOwnClass(
        VTOContentType type, const std::shared_ptr<VTOStationFilter>& filter, const std::string& title,
        const std::string& analyticsScreen, const std::string& analyticsHeaderClickScheme) const;

    // A store result as list items, with the stations' now-playing titles
    // asked for and the recents option applied; a stand-alone list logs
    // what came (`page` 0: not a page).
    ItemsSignal fetchWithSignal(rx::Signal<std::optional<VTOStationList>> stations, bool replacesFetchedStations,
                                unsigned long page = 0);
    void pushSortOrderToAnalyticsWithIndex(long index);
    // The titles now playing onto the stations of `items` (the rows they
    // were asked for) and into the store for the stations it holds, and the
    // requests for them (ended with the list).
    void applyNowPlaying(const ns::Array& items, const VTONowPlayingMap& songs);
    rx::CompositeDisposable& nowPlayingRequests() { return nowPlayingRequests_; }
    // The titles the store was given since (the editor's picks ask for
    // theirs every few seconds while they show) onto the rows of the same
    // stations, so that a station's rows on one screen name the same title.
    void followStoredTitles();

private:

    ns::Observable<std::shared_ptr<VTOStationFilter>> filter_;
    ns::Observable<VTORecentStationsFilteringOption> recentOption_{VTORecentStationsFilteringOptionAll};
    std::shared_ptr<std::vector<VTOStation>> fetchedStations_ = std::make_shared<std::vector<VTOStation>>();
    bool needsInnerStickyPlayer_ = false;
    std::optional<std::string> leftOutStationUid_;
    bool isFullScreenList_ = false;
    std::shared_ptr<VTOStickyPlayerViewController> innerStickyPlayer_;
    std::vector<ui::NSLayoutConstraintPtr> innerStickyConstraints_;
    ns::Observable<std::shared_ptr<VTOStationFilter>>::Subscription filterObservation_;
    ns::Observable<VTORecentStationsFilteringOption>::Subscription optionObservation_;
    rx::CompositeDisposable storeObservations_;
    rx::CompositeDisposable nowPlayingRequests_;
    ns::NotificationCenter::Token storedTitlesObserver_;
};

}  // namespace vantuo
