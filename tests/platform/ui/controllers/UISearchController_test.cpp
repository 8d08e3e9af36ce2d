/*
 * Drives a search controller whose bar is the header of a table on the window's root screen, and
 * checks the order of its callbacks. Screen serves as the controller's delegate, results updater,
 * presentation context and bar delegate. Each of those callbacks, and the results controller's
 * appear and disappear, is appended to one shared log. The fixture sets the screen as root, runs
 * the driver until idle and clears the log, so each test starts with none of the setup's events.
 * take() returns the log and empties it, so each expectation covers only the steps since the
 * previous take.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/testing/UIHostFixture.h"
#include "ui/controllers/UISearchController.h"
#include "ui/lists/UITableView.h"

using namespace ui;

namespace {

using Log = std::vector<std::string>;

// Results controller that only logs when it appears and disappears, so tests can see where the
// search controller shows or removes it among the delegate calls.
class Results : public UIViewController {
public:
    explicit Results(Log& log) : log_(log) {}

protected:
    void viewDidAppear(bool) override { log_.push_back("results appear"); }
    void viewDidDisappear(bool) override { log_.push_back("results disappear"); }

private:
    // Held by reference, so the log must outlive this controller.
    Log& log_;
};

// A screen whose table carries the search bar as its header, as a list of
// latest searches does.
class Screen : public UIViewController,
               public UISearchControllerDelegate,
               public UISearchResultsUpdating,
               public UISearchBarDelegate {
public:
    explicit Screen(Log& log) : log_(log) {}
    std::shared_ptr<UISearchController> search;
    std::shared_ptr<UITableView> table;

    void willPresentSearchController(UISearchController&) override { log_.push_back("willPresent"); }
    void didPresentSearchController(UISearchController& c) override {
        log_.push_back("didPresent");
        // The cancel button is turned on only once presentation has finished; the cancel test
        // checks it is off again after dismissal.
        c.searchBar().setShowsCancelButton(true);
    }
    void willDismissSearchController(UISearchController&) override { log_.push_back("willDismiss"); }
    void didDismissSearchController(UISearchController&) override { log_.push_back("didDismiss"); }
    // Logs the bar's current text, so "update " with a trailing space marks an empty field.
    void updateSearchResultsForSearchController(UISearchController& c) override {
        log_.push_back("update " + c.searchBar().text());
    }
    void searchBarTextDidChange(UISearchBar&, const std::string& text) override { log_.push_back("text " + text); }

protected:
    // Builds a table that fills the view and stretches with it, then the search controller with a
    // fresh Results. All four roles point back at this screen through shared_from_this, which
    // needs the screen to be owned by a shared_ptr by the time its view loads.
    void viewDidLoad() override {
        table = UIView::make<UITableView>(UITableViewStyle::Plain);
        table->setFrame(view()->bounds());
        table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        view()->addSubview(table);
        search = UIViewController::make<UISearchController>(UIViewController::make<Results>(log_));
        auto self = std::static_pointer_cast<Screen>(shared_from_this());
        search->setDelegate(self);
        search->setSearchResultsUpdater(self);
        search->setPresentationContext(self);
        search->searchBar().setDelegate(self);
        // The bar is one field row tall; the first test compares the results' top with the bar's
        // bottom in window coordinates.
        search->searchBar().setFrame({0, 0, 375, UISearchBar::kFieldRowHeight});
        table->setTableHeaderView(search->searchBarPtr());
    }

private:
    Log& log_;
};

class SearchControllers : public UIHostFixture {
protected:
    void SetUp() override {
        UIHostFixture::SetUp();
        screen = UIViewController::make<Screen>(log);
        host->window().setRootViewController(screen);
        // Going idle loads and shows the screen, and its viewDidLoad builds the search controller.
        // The log is cleared afterwards so these events are not seen by the tests.
        driver->runUntilIdle();
        log.clear();
    }
    void TearDown() override {
        // Ends editing before the host is torn down, so the bar does not stay first responder
        // after the test.
        screen->search->searchBar().resignFirstResponder();
        UIHostFixture::TearDown();
    }
    Log take() { return std::exchange(log, {}); }
    UIView& resultsView() const { return *screen->search->searchResultsController()->view(); }
    // Finds the dimming view by its label; null means nothing dims the list.
    UIView* dimming() const { return driver->findByLabel("search dimming"); }

    Log log;
    // Declared after log, so the screen is destroyed before the log its controllers refer to.
    std::shared_ptr<Screen> screen;
};

}  // namespace

TEST_F(SearchControllers, TypingActivatesAndShowsTheResultsOnlyOnceThereIsText) {
    auto& bar = screen->search->searchBar();
    ASSERT_TRUE(driver->typeInSearchBar(bar, ""));
    // Typing nothing only begins editing: the search presents, the results appear, the updater
    // runs once with empty text, then didPresent. No "text" entry is logged because the text did
    // not change.
    EXPECT_EQ(take(), (Log{"willPresent", "results appear", "update ", "didPresent"}));
    EXPECT_TRUE(screen->search->isActive());
    EXPECT_FALSE(screen->search->isShowingResults());
    ASSERT_NE(dimming(), nullptr) << "an empty search dims the list";

    ASSERT_TRUE(driver->typeInSearchBar(bar, "ab"));
    // Each character gives an update before the bar delegate's text callback, so "ab" logs "a"
    // first, then "ab".
    EXPECT_EQ(take(), (Log{"update a", "text a", "update ab", "text ab"}));
    EXPECT_TRUE(screen->search->isShowingResults());
    EXPECT_EQ(dimming(), nullptr);
    // The results cover the screen below the bar.
    const CGRect results = driver->frameInWindow(resultsView());
    EXPECT_DOUBLE_EQ(results.minY(), driver->frameInWindow(bar).maxY());
    EXPECT_DOUBLE_EQ(results.maxY(), host->window().bounds().maxY());

    // Text from code updates the results too, and tells the bar's delegate nothing.
    bar.setText("");
    // Text set from code gives only the update with no "text" entry, and empty text hides the
    // results again.
    EXPECT_EQ(take(), (Log{"update "}));
    EXPECT_FALSE(screen->search->isShowingResults());
}

TEST_F(SearchControllers, CancelEndsTheSearchClearsTheTextAndRemovesTheViews) {
    auto& bar = screen->search->searchBar();
    ASSERT_TRUE(driver->typeInSearchBar(bar, "rock"));
    take();
    ASSERT_TRUE(driver->cancelSearch(bar));
    // Dismissal runs willDismiss, then results disappear, then didDismiss. No update is logged,
    // even though the text is cleared.
    EXPECT_EQ(take(), (Log{"willDismiss", "results disappear", "didDismiss"}));
    EXPECT_FALSE(screen->search->isActive());
    EXPECT_FALSE(bar.isEditing());
    EXPECT_EQ(bar.text(), "");
    EXPECT_FALSE(bar.showsCancelButton());
    EXPECT_EQ(resultsView().window(), nullptr);
    // The results controller is no longer a child of the screen, which is the presentation
    // context.
    EXPECT_TRUE(screen->childViewControllers().empty());

    // A second search presents again.
    ASSERT_TRUE(driver->typeInSearchBar(bar, "x"));
    EXPECT_TRUE(screen->search->isShowingResults());
}

TEST_F(SearchControllers, ATapOnTheDimmedListCancelsUnlessDimmingIsOff) {
    auto& bar = screen->search->searchBar();
    ASSERT_TRUE(driver->typeInSearchBar(bar, ""));
    ASSERT_NE(dimming(), nullptr);
    // (180, 500) is below the bar, in the dimmed list; a tap there ends the search.
    driver->tap(CGPoint{180, 500});
    EXPECT_FALSE(screen->search->isActive());

    screen->search->setDimsBackgroundDuringPresentation(false);
    // With dimming off nothing covers the list, so the same tap leaves the search active.
    ASSERT_TRUE(driver->typeInSearchBar(bar, ""));
    EXPECT_EQ(dimming(), nullptr);
    driver->tap(CGPoint{180, 500});
    EXPECT_TRUE(screen->search->isActive());
}
