#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/FetchedResultsController.h"
#include "data/ManagedObjectContext.h"
#include "foundation/NotificationCenter.h"
#include "ui/controllers/UIViewController.h"
#include "ui/controls/UIRefreshControl.h"
#include "ui/lists/UITableView.h"
#include "ui/search/SearchCells.h"
#include "ui/search/SearchTerms.h"

namespace vantuo {

// The outcome of one search ("SearchResultsTVC" of the storyboard "Radio"),
// shown by the search screen's search controller: row 0 sums it up (a
// spinner while it runs, then the number found, "not found", or a failure
// of this search), rows 1 and up are the stored search result's stations.
// A row opens the station's page, its button plays or pauses the station
// with the results as the list. Pull to refresh asks the search screen to
// search again ("SearchRefresh").
class SearchResultsTVC : public ui::UIViewController,
                         public ui::UITableViewDataSource,
                         public ui::UITableViewDelegate,
                         public cd::FetchedResultsControllerDelegate {
public:
    static constexpr double kStationRowHeight = 92;
    static constexpr double kSongIconIndent = 20;

    SearchResultsTVC() = default;
    ~SearchResultsTVC() override;

    const std::optional<std::string>& searchTerm() const { return searchTerm_; }
    const std::string& searchSegment() const { return searchSegment_; }
    const cd::ManagedObjectContextPtr& managedObjectContext() const { return context_; }
    void setManagedObjectContext(cd::ManagedObjectContextPtr context) { context_ = std::move(context); }
    const RecentSearchTerms& recentSearchTerms() const { return recentSearchTerms_; }
    void setRecentSearchTerms(RecentSearchTerms terms) { recentSearchTerms_ = std::move(terms); }
    // From "SearchStarted" until this search's reply is stored or it failed.
    bool searchInProgress() const { return searchInProgress_; }
    // The current term and segment's request failed (its own failure, not
    // another screen's error).
    bool searchFailed() const { return searchFailed_; }
    ui::UITableView* tableView() const { return table_.get(); }
    ui::UIRefreshControl* refreshControl() const { return refreshControl_.get(); }
    double footerHeight() const { return 0; }

    // Before each query: cancels the pending searches of the REST client,
    // keeps the term and segment and shows what is stored for them.
    void changeSearchTerm(const std::string& term, const std::string& segment);
    // The controller of the current term and segment; null without a term.
    std::shared_ptr<cd::FetchedResultsController> fetchedResultsController();
    // The stored result of the current term and segment, or null.
    cd::ManagedObjectPtr searchResult();
    // Row 0's text.
    std::string searchResultSummary();
    // A station row's play button.
    void playButtonTouched(ui::UIView& sender);
    // The listener acted on a result: the search record, the term to the
    // newest place of the latest terms, "SearchTerm".
    void trackSuccessfulSearch();
    // The refresh control's action.
    void refresh();

    // Opens a station's page by its subdomain (the application installs
    // it); without one the tap posts "VTOStationTapNotification" with the
    // stored station.
    static void setStationPageOpener(std::function<void(const std::string& subdomain)> opener);

    // UITableViewDataSource
    int numberOfSectionsInTableView(ui::UITableView&) override { return 1; }
    int numberOfRowsInSection(ui::UITableView&, int section) override;
    ui::UITableViewCellPtr cellForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;
    bool canEditRowAtIndexPath(ui::UITableView&, ui::NSIndexPath) override { return false; }
    // UITableViewDelegate
    ui::CGFloat heightForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;
    ui::CGFloat heightForHeaderInSection(ui::UITableView&, int) override { return 0; }
    void didSelectRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;
    // FetchedResultsControllerDelegate
    void controllerDidChangeContent(cd::FetchedResultsController&) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

private:
    std::vector<cd::ManagedObjectPtr> stations();
    void configureHeader(StationResultsHeaderCell& cell);
    void configureStation(StationResultsCell& cell, const cd::ManagedObjectPtr& station, const std::string& segment);
    void searchEnded(bool failed);
    void requestMissingStations();
    void reload();

    std::optional<std::string> searchTerm_;
    std::string searchSegment_;
    cd::ManagedObjectContextPtr context_;
    RecentSearchTerms recentSearchTerms_ = std::make_shared<std::vector<std::string>>();
    bool searchInProgress_ = false;
    bool searchFailed_ = false;
    std::shared_ptr<cd::FetchedResultsController> controller_;
    std::shared_ptr<ui::UITableView> table_;
    std::shared_ptr<ui::UIRefreshControl> refreshControl_;
    std::shared_ptr<StationResultsHeaderCell> measuringHeader_;
    std::vector<ns::NotificationCenter::Token> observers_;
};

}  // namespace vantuo
