#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/Timer.h"
#include "ui/controllers/UISearchController.h"
#include "ui/controllers/UIViewController.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/core/UIImage.h"
#include "ui/lists/UITableView.h"
#include "ui/search/SearchResultsTVC.h"
#include "ui/search/SearchTerms.h"

namespace vantuo {

// The search tab's root ("SegmentedSearchNav" of the storyboard "Radio"): a
// search bar with the scopes stations / songs / podcasts over the latest
// five terms (newest on top, cleared in two taps). Every edit, scope
// change, search-key tap, refresh, tapped term and automatic song search
// tells the results list the term and segment and, for terms of three
// characters or more, asks the web service (page 1, 100 a page); the
// results list shows over the screen while the search is active.
class SegmentedSearchTVC : public ui::UIViewController,
                           public ui::UITableViewDataSource,
                           public ui::UITableViewDelegate,
                           public ui::UISearchControllerDelegate,
                           public ui::UISearchResultsUpdating,
                           public ui::UISearchBarDelegate,
                           public ui::UITextFieldDelegate,
                           public ui::UIGestureRecognizerDelegate {
public:
    static constexpr double kFocusDelay = 0.1;
    static constexpr double kRecentTermTextDelay = 0.5;
    static constexpr double kAutomaticSearchDelay = 1.0;
    static constexpr long kSearchPageSize = 100;
    // Typing searches once the listener pauses this long.
    static constexpr double kTypingPause = 0.4;

    SegmentedSearchTVC() = default;
    ~SegmentedSearchTVC() override;

    ui::UITableView* tableView() const { return table_.get(); }
    const std::shared_ptr<ui::UISearchController>& searchController() const { return searchController_; }
    const std::shared_ptr<SearchResultsTVC>& resultsTableViewController() const { return results_; }
    // Oldest first; the results list holds the same list.
    const RecentSearchTerms& recentSearchTerms() const { return recentSearchTerms_; }
    bool confirmationButtonVisible() const { return confirmationButtonVisible_; }

    // A search of the given term, or of the bar's text.
    void searchWithUserInput(const std::optional<std::string>& input = std::nullopt);
    // A latest term again: to the top, the keyboard, the bar's text 0.5 s
    // later, the search at once.
    void searchWithRecentSearchTerm(const std::string& term);
    void updateRecentSearchesWithTerm(const std::optional<std::string>& term);
    // The one-shot "SearchScope" of a push message.
    void switchToPredefinedSearchScope();
    // The confirmation button's action, and hiding the confirmation.
    void clearRecentSearchItems();
    void cancelClearAction();
    // "AutomaticSearch": back to this screen, songs, the term 1 s later.
    void automaticSearch(const std::string& term);
    // The scope bar's divider: left, a transparent point, right.
    static ui::UIImagePtr createDividerImage(const ui::UIImage& left, const ui::UIImage& right);

    // UITableViewDataSource / UITableViewDelegate
    int numberOfSectionsInTableView(ui::UITableView&) override { return 1; }
    int numberOfRowsInSection(ui::UITableView&, int section) override;
    ui::UITableViewCellPtr cellForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;
    bool canEditRowAtIndexPath(ui::UITableView&, ui::NSIndexPath) override { return false; }
    ui::CGFloat heightForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;
    ui::CGFloat heightForHeaderInSection(ui::UITableView&, int) override { return 0; }
    ui::CGFloat heightForFooterInSection(ui::UITableView&, int) override { return 0; }
    void didSelectRowAtIndexPath(ui::UITableView&, ui::NSIndexPath indexPath) override;
    // UISearchBarDelegate
    bool searchBarShouldBeginEditing(ui::UISearchBar&) override;
    void searchBarTextDidChange(ui::UISearchBar&, const std::string&) override { searchAfterPause(); }
    void selectedScopeButtonIndexDidChange(ui::UISearchBar&, long) override { searchWithUserInput(); }
    void searchBarSearchButtonClicked(ui::UISearchBar& bar) override;
    // UISearchControllerDelegate / UISearchResultsUpdating
    void didPresentSearchController(ui::UISearchController& controller) override;
    void didDismissSearchController(ui::UISearchController& controller) override;
    void updateSearchResultsForSearchController(ui::UISearchController&) override {}
    // The header row's field: never edited; its clear button asks to confirm.
    bool textFieldShouldBeginEditing(ui::UITextField&) override;
    bool textFieldShouldClear(ui::UITextField&) override;
    // The screen's tap hides the confirmation, but not for a tap on a
    // control (the confirmation button must get its own tap).
    bool shouldReceiveTouch(ui::UIGestureRecognizer&, ui::UITouch& touch) override;
    // Alongside the table's own tap (row selection).
    bool shouldRecognizeSimultaneously(ui::UIGestureRecognizer&, ui::UIGestureRecognizer&) override { return true; }

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    // Each edit restarts the wait and cancels the search under way; the
    // term is read from the bar when the wait ends, so none is kept meanwhile.
    void searchAfterPause();
    std::optional<std::string> selectedSegment() const;
    void saveRecentSearchTerms() const;
    void styleScopeBar();
    void reload();

    std::shared_ptr<ui::UITableView> table_;
    std::shared_ptr<ui::UISearchController> searchController_;
    std::shared_ptr<SearchResultsTVC> results_;
    std::shared_ptr<ui::UIView> statusBarCover_;
    RecentSearchTerms recentSearchTerms_ = std::make_shared<std::vector<std::string>>();
    bool confirmationButtonVisible_ = false;
    std::vector<ns::NotificationCenter::Token> observers_;
    std::shared_ptr<ns::Timer> typingPause_;
};

}  // namespace vantuo
