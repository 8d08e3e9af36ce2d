/*
 * Gives the search tab's tests a fixture built on ListTest. SetUp registers the search scenes,
 * silences home requests and records in posted_ the name of each search-started, refresh and term
 * notification. showSearch must run before the accessors, since they dereference search_; it
 * builds the tab from the Radio storyboard on a new headless host and driver. The result helpers
 * render a frame before reading cells. TearDown releases the bar's focus and drops the observer
 * tokens, the tab and the station page opener before the list fixture's own teardown.
 */
#pragma once

// The frame of the search tab's tests: the list fixture's store, REST
// client and fake web service, the search tab ("SegmentedSearchNav") on a
// headless phone, and what the screens post.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "ui/browse/ListFixture.h"
#include "ui/controllers/UIStoryboard.h"
#include "ui/search/SearchNames.h"
#include "ui/search/SearchResultsTVC.h"
#include "ui/search/SearchScenes.h"
#include "ui/search/SegmentedSearchTVC.h"

namespace vantuo::test {

class SearchTest : public ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        registerSearchScenes();
        silenceHomeRequests();
        auto& center = ns::NotificationCenter::defaultCenter();
        for (const char* name : {kSearchStartedNotification, kSearchRefreshNotification, kSearchTermNotification})
            tokens_.push_back(center.addObserver(name, nullptr, nullptr, [this](const ns::Notification& n) {
                // Names are appended in posting order and repeats are kept, so postedCount counts
                // each post.
                posted_.push_back(n.name);
            }));
    }
    void TearDown() override {
        // search_ is null when a test never called showSearch, so the bar is touched only if it
        // exists.
        if (search_) search_->searchController()->searchBar().resignFirstResponder();
        tokens_.clear();
        search_.reset();
        // The opener is set through a static, so it is cleared here to keep one test's opener from
        // reaching the next.
        SearchResultsTVC::setStationPageOpener(nullptr);
        ListTest::TearDown();
    }

    // The search tab as the tab shell makes it, on a new screen.
    void showSearch(const std::string& profile = "phone-4.7") {
        auto nav = ui::UIStoryboard::storyboardWithName("Radio")->instantiateViewControllerWithIdentifier("SegmentedSearchNav");
        auto* navigation = dynamic_cast<ui::UINavigationController*>(nav.get());
        // A failed ASSERT in this void helper returns only from showSearch, not from the calling
        // test.
        ASSERT_TRUE(navigation);
        search_ = std::dynamic_pointer_cast<SegmentedSearchTVC>(navigation->viewControllers().front());
        ASSERT_TRUE(search_);
        host_ = std::make_unique<ui::HeadlessHost>(*ui::Screen::named(profile));
        driver_ = std::make_unique<ui::TestDriver>(*host_);
        host_->window().setRootViewController(nav);
        settle();
    }
    ui::UISearchBar& bar() const { return search_->searchController()->searchBar(); }
    SearchResultsTVC& results() const { return *search_->resultsTableViewController(); }
    ui::UITableView& resultsTable() const { return *results().tableView(); }
    // Types as a person does, pauses, and lets every reply arrive.
    void typeAndSettle(const std::string& text) {
        ASSERT_TRUE(driver_->typeInSearchBar(bar(), text));
        driver_->advance(SegmentedSearchTVC::kTypingPause);
        settle();
    }
    std::vector<std::string> recentTerms() const { return *search_->recentSearchTerms(); }
    // The texts of the latest-search rows, top down.
    std::vector<std::string> recentRows() const {
        std::vector<std::string> rows;
        auto& table = *search_->tableView();
        // Row 0 is left out: with 3 rows, the texts of rows 1 and 2 are returned.
        for (int r = 1; r < table.numberOfRowsInSection(0); ++r)
            rows.push_back(search_->cellForRowAtIndexPath(table, ui::NSIndexPath(r, 0))->textLabel().text());
        return rows;
    }
    std::vector<std::string> storedTerms() const {
        std::vector<std::string> out;
        // No stored array under the key gives an empty vector.
        if (auto a = ns::UserDefaults::standard().arrayForKey(kRecentSearchTermsKey))
            for (const auto& v : *a) out.push_back(v.asString());
        return out;
    }
    std::size_t postedCount(const std::string& name) const {
        return static_cast<std::size_t>(std::count(posted_.begin(), posted_.end(), name));
    }
    template <class Cell>
    std::shared_ptr<Cell> resultRow(int row) {
        // A frame is rendered before the cell is read; the cast gives null when the row's cell is
        // not a Cell.
        host_->renderFrame();
        return std::dynamic_pointer_cast<Cell>(resultsTable().cellForRowAtIndexPath(ui::NSIndexPath(row, 0)));
    }
    std::string summary() {
        auto header = resultRow<StationResultsHeaderCell>(0);
        // A hidden text view counts as no summary, the same as a missing header.
        if (!header || header->textView()->isHidden()) return {};
        return header->textView()->text();
    }
    bool spinning() {
        auto header = resultRow<StationResultsHeaderCell>(0);
        // Without a header this reads as not spinning.
        return header && header->activityIndicator()->isAnimating();
    }

    std::shared_ptr<SegmentedSearchTVC> search_;
    std::vector<std::string> posted_;
    std::vector<ns::NotificationCenter::Token> tokens_;
};

}  // namespace vantuo::test
