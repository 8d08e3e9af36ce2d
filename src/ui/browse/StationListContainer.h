#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/FetchedResultsController.h"
#include "data/Predicate.h"
#include "data/SortDescriptor.h"
#include "foundation/NotificationCenter.h"
#include "ui/browse/StationListCell.h"
#include "ui/browse/StationListRows.h"
#include "ui/controllers/UIViewController.h"
#include "ui/core/NSLayoutConstraint.h"
#include "ui/lists/UITableView.h"

namespace vantuo {

class VTOStickyPlayerViewController;

// The full list the home's show-all headers open ("StationListContainer" of
// the storyboard "Radio"): every stored station that matches the predicate,
// in the given order, with logo, name, the title now playing and a play
// button. A row tap opens the station's page, a play tap plays or pauses.
// While visible it asks for the titles now playing every 10 seconds; in
// portrait it keeps its own sticky mini player under the table. The opener
// sets the six configuration properties before it is shown.
class StationListContainer : public ui::UIViewController,
                             public ui::UITableViewDataSource,
                             public ui::UITableViewDelegate,
                             public cd::FetchedResultsControllerDelegate {
public:
    static constexpr const char* kCellIdentifier = "StationListCellSlim";
    static constexpr const char* kUserActivityType = "vantuo.stationlist.watch";
    static constexpr double kStickyPlayerPhoneHeight = 50;
    static constexpr double kStickyPlayerPadHeight = 66;

    StationListContainer() = default;
    ~StationListContainer() override;

    const std::string& listName() const { return listName_; }
    void setListName(std::string name) { listName_ = std::move(name); }
    const std::optional<cd::Predicate>& fetchPredicate() const { return fetchPredicate_; }
    void setFetchPredicate(std::optional<cd::Predicate> p) { fetchPredicate_ = std::move(p); }
    const std::optional<std::string>& sectionNameKeyPath() const { return sectionNameKeyPath_; }
    void setSectionNameKeyPath(std::optional<std::string> k) { sectionNameKeyPath_ = std::move(k); }
    const std::vector<cd::SortDescriptor>& sortDescriptors() const { return sortDescriptors_; }
    void setSortDescriptors(std::vector<cd::SortDescriptor> s) { sortDescriptors_ = std::move(s); }
    // Kept for the sticky banner; no banner is requested.
    const std::optional<std::string>& stickyBannerAdTag() const { return stickyBannerAdTag_; }
    void setStickyBannerAdTag(std::optional<std::string> t) { stickyBannerAdTag_ = std::move(t); }
    const std::string& analyticsScreenName() const { return analyticsScreenName_; }
    void setAnalyticsScreenName(std::string n) { analyticsScreenName_ = std::move(n); }

    ui::UITableView* stationTable() const { return stationTable_.get(); }
    ui::UIView* stickyPlayerContainerView() const { return stickyContainer_.get(); }
    ui::NSLayoutConstraint* stickyPlayerContainerHeightConstraint() const { return stickyHeight_.get(); }
    const std::shared_ptr<VTOStickyPlayerViewController>& stickyPlayerVC() const { return stickyPlayerVC_; }
    bool isNowPlayingTimerRunning() const { return live_.isTimerRunning(); }
    // How many times a row was configured (tests).
    std::size_t rowConfigurations() const { return rowConfigurations_; }

    // Built on first use; null without a store.
    std::shared_ptr<cd::FetchedResultsController> fetchedResultsController();

    // A row's play button: the row's station goes to playStation.
    void playButtonTouched(ui::UIView& sender);
    // Pauses a playing station, else shows the row loading at once and asks
    // to play it.
    void playStation(const cd::ManagedObjectPtr& station, StationListCell* cell);
    // The sticky mini player in portrait (none in landscape), and away.
    void addStickyPlayer();
    void removeStickyPlayer();
    void enteringForeground();
    void enteringBackground();
    // The 10-s now-playing timer and the reloads for store saves.
    void restartNowPlayingTimer();
    void fetchNowPlaying();
    // A table reload on the next turn of the main loop (any thread).
    void updateGUI();
    void startUserActivity();
    void updateUserActivityState(share::UserActivity& activity) override;
    // The banner slot stays empty in this edition: no banner is requested.
    void loadBannerAd() {}

    // UITableViewDataSource
    int numberOfSectionsInTableView(ui::UITableView&) override;
    int numberOfRowsInSection(ui::UITableView&, int section) override;
    ui::UITableViewCellPtr cellForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;
    bool canEditRowAtIndexPath(ui::UITableView&, ui::NSIndexPath) override { return false; }
    // UITableViewDelegate
    ui::CGFloat heightForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath) override { return stationrows::kRowHeight; }
    ui::CGFloat heightForHeaderInSection(ui::UITableView&, int) override;
    ui::CGFloat heightForFooterInSection(ui::UITableView&, int) override;
    void didSelectRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;
    // FetchedResultsControllerDelegate
    void controllerDidChangeContent(cd::FetchedResultsController&) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    cd::ManagedObjectPtr stationAt(ui::NSIndexPath indexPath);
    void configureCell(StationListCell& cell, const cd::ManagedObjectPtr& station);
    std::weak_ptr<StationListContainer> weakSelf();

    std::string listName_;
    std::optional<cd::Predicate> fetchPredicate_;
    std::optional<std::string> sectionNameKeyPath_;
    std::vector<cd::SortDescriptor> sortDescriptors_;
    std::optional<std::string> stickyBannerAdTag_;
    std::string analyticsScreenName_;
    std::shared_ptr<ui::UITableView> stationTable_;
    std::shared_ptr<ui::UIView> stickyContainer_;
    ui::NSLayoutConstraintPtr stickyHeight_;
    std::shared_ptr<VTOStickyPlayerViewController> stickyPlayerVC_;
    std::vector<ui::NSLayoutConstraintPtr> stickyConstraints_;
    std::shared_ptr<cd::FetchedResultsController> controller_;
    bool controllerBuilt_ = false;
    stationrows::LiveRefresh live_;
    ns::NotificationCenter::Token playStatusObserver_;
    // The station on air shows its stream's title at once, not the poll's.
    stationrows::SongLines songLines_;
    std::size_t rowConfigurations_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantuo
