#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "data/FetchedResultsController.h"
#include "data/Predicate.h"
#include "foundation/NotificationCenter.h"
#include "ui/browse/StationListCell.h"
#include "ui/browse/StationListRows.h"
#include "ui/controllers/UIViewController.h"
#include "ui/lists/UITableView.h"

namespace vantuo {

// The editor's picks as the discovery page shows them first ("StationsList"
// of the storyboard "Radio"): at most `fetchLimit` stored stations that
// match `stationPredicate`, each with logo, name, details, the title now
// playing and a play button, under a header whose tap opens the full
// editor's-picks list. While visible it asks the REST client for the picks
// and, every 10 seconds, for their titles; the pick on air shows its
// stream's title at once. Store saves reload it, at most once every 0.2
// seconds. Its view is its table.
class StationsTableViewController : public ui::UIViewController,
                                    public ui::UITableViewDataSource,
                                    public ui::UITableViewDelegate,
                                    public cd::FetchedResultsControllerDelegate {
public:
    static constexpr const char* kCellIdentifier = "StationListCell";
    static constexpr const char* kSponsoredCellIdentifier = "StationListCellSponsored";
    static constexpr std::size_t kDefaultFetchLimit = 3;
    static constexpr double kHeaderHeight = 53;
    static constexpr double kFooterHeight = 6;
    static constexpr double kReloadInterval = 0.2;

    StationsTableViewController() = default;
    ~StationsTableViewController() override;

    // 0 (unset) becomes 3 when the list first reads the store.
    std::size_t fetchLimit() const { return fetchLimit_; }
    void setFetchLimit(std::size_t limit) { fetchLimit_ = limit; }
    const std::optional<cd::Predicate>& stationPredicate() const { return stationPredicate_; }
    void setStationPredicate(std::optional<cd::Predicate> predicate) { stationPredicate_ = std::move(predicate); }
    const std::string& listName() const { return listName_; }
    void setListName(std::string name) { listName_ = std::move(name); }

    ui::UITableView* tableView() const { return table_.get(); }
    // Built on first use; null without a store.
    std::shared_ptr<cd::FetchedResultsController> fetchedResultsController();
    bool isNowPlayingTimerRunning() const { return live_.isTimerRunning(); }
    // Told the table's content height after each reload (a page that
    // stacks the list sizes it by this).
    void setContentHeightHandler(std::function<void(double)> handler) { contentHeightHandler_ = std::move(handler); }
    // How many times the table was reloaded for the store (tests).
    std::size_t reloadCount() const { return reloadCount_; }

    // Opens the full editor's-picks list.
    void headerAction();
    // A row's play button: plays or pauses the row's station.
    void playButtonTouched(ui::UIView& sender);
    void enteringForeground();
    void enteringBackground();
    // The 10-s now-playing timer and the reloads for store saves.
    void restartNowPlayingTimer();
    void nowPlayingTimerAction();
    // Asks for a reload; requests within 0.2 s of each other give one
    // reload, after the last of them, so it shows the last state. Any
    // thread.
    void updateGUI();

    // UITableViewDataSource
    int numberOfSectionsInTableView(ui::UITableView&) override;
    int numberOfRowsInSection(ui::UITableView&, int section) override;
    ui::UITableViewCellPtr cellForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;
    std::string titleForHeaderInSection(ui::UITableView&, int section) override;
    bool canEditRowAtIndexPath(ui::UITableView&, ui::NSIndexPath) override { return false; }
    // UITableViewDelegate
    ui::CGFloat heightForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;
    ui::CGFloat heightForHeaderInSection(ui::UITableView&, int) override { return kHeaderHeight; }
    ui::CGFloat heightForFooterInSection(ui::UITableView&, int) override { return kFooterHeight; }
    ui::UIViewPtr viewForHeaderInSection(ui::UITableView&, int section) override;
    ui::UIViewPtr viewForFooterInSection(ui::UITableView&, int) override;
    void didSelectRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;
    // FetchedResultsControllerDelegate
    void controllerDidChangeContent(cd::FetchedResultsController&) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    cd::ManagedObjectPtr stationAt(ui::NSIndexPath indexPath);
    void configureCell(StationListCell& cell, const cd::ManagedObjectPtr& station);
    // Posts the play or pause request of the station with this list's play
    // information; none when the station cannot be played from the store.
    void postPlayRequest(const cd::ManagedObjectPtr& station);
    void reloadNow();

    std::size_t fetchLimit_ = 0;
    std::optional<cd::Predicate> stationPredicate_;
    std::string listName_;
    std::shared_ptr<ui::UITableView> table_;
    std::shared_ptr<cd::FetchedResultsController> controller_;
    bool controllerBuilt_ = false;
    stationrows::LiveRefresh live_;
    stationrows::SongLines songLines_;
    std::mutex reloadMutex_;
    bool reloadPending_ = false;
    std::size_t reloadCount_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::function<void(double)> contentHeightHandler_;
};

}  // namespace vantuo
