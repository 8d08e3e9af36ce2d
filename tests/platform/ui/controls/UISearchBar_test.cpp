/*
 * Checks which UISearchBar actions reach its delegate, and in what order, by recording each
 * callback as a string. SetUp gives the bar three scope titles and shows its scope row before
 * sizing it at width 375, then attaches the recording delegate. take() hands back the calls logged
 * so far and empties the log, so each expectation sees only the calls since the previous take.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/testing/UIHostFixture.h"
#include "ui/controls/UISearchBar.h"

using namespace ui;

namespace {

// Records every callback in arrival order. shouldBegin returns allowBegin, so a test can refuse
// editing. The search entry appends the bar's text as it is at that moment.
struct BarDelegate : UISearchBarDelegate {
    std::vector<std::string> calls;
    bool allowBegin = true;
    bool searchBarShouldBeginEditing(UISearchBar&) override {
        calls.push_back("shouldBegin");
        return allowBegin;
    }
    void searchBarTextDidBeginEditing(UISearchBar&) override { calls.push_back("didBegin"); }
    void searchBarTextDidEndEditing(UISearchBar&) override { calls.push_back("didEnd"); }
    void searchBarTextDidChange(UISearchBar&, const std::string& text) override { calls.push_back("text " + text); }
    void searchBarSearchButtonClicked(UISearchBar& bar) override { calls.push_back("search " + bar.text()); }
    void searchBarCancelButtonClicked(UISearchBar&) override { calls.push_back("cancel"); }
    void selectedScopeButtonIndexDidChange(UISearchBar&, long scope) override {
        calls.push_back("scope " + std::to_string(scope));
    }
};

class SearchBars : public UIHostFixture {
protected:
    void SetUp() override {
        UIHostFixture::SetUp();
        bar = UIView::make<UISearchBar>();
        bar->setScopeButtonTitles({"Stations", "Songs", "Podcasts"});
        bar->setShowsScopeBar(true);
        // The height is measured after the scope row is switched on, so it covers the field row
        // plus the scope row.
        add(bar, {0, 20, 375, bar->sizeThatFits({375, 0}).height});
        delegate = std::make_shared<BarDelegate>();
        bar->setDelegate(delegate);
    }
    void TearDown() override {
        // Ends any editing a test left open before the base teardown runs.
        bar->resignFirstResponder();
        UIHostFixture::TearDown();
    }
    // std::exchange returns the whole log and leaves an empty vector behind.
    std::vector<std::string> take() { return std::exchange(delegate->calls, {}); }

    std::shared_ptr<UISearchBar> bar;
    std::shared_ptr<BarDelegate> delegate;
};

}  // namespace

TEST_F(SearchBars, EachTypedCharacterTheSearchKeyAndTheClearButtonReachTheDelegate) {
    ASSERT_TRUE(driver->typeInSearchBar(*bar, "jaz"));
    // One text call per typed character, each holding the text so far: "j", "ja", "jaz".
    EXPECT_EQ(take(), (std::vector<std::string>{"shouldBegin", "didBegin", "text j", "text ja", "text jaz"}));
    driver->pressKey(UIKey::Return);
    EXPECT_EQ(take(), (std::vector<std::string>{"search jaz"}));
    EXPECT_TRUE(bar->isEditing()) << "the search key leaves the keyboard to the delegate";

    auto& field = bar->searchTextField();
    ASSERT_TRUE(field.clearButtonVisible());
    // The clear button's rectangle is in the field's coordinates. Passing nullptr to
    // convertPointToView turns its centre into window coordinates for the driver's tap.
    const CGRect clear = field.clearButtonRectForBounds(field.bounds());
    driver->tap(field.convertPointToView({clear.midX(), clear.midY()}, nullptr));
    // Clearing reports the empty text, hence "text " with nothing after the space.
    EXPECT_EQ(take(), (std::vector<std::string>{"text "}));
    EXPECT_EQ(bar->text(), "");
}

TEST_F(SearchBars, TextAndScopeSetFromCodeTellNobodyWhileTapsDo) {
    bar->setText("rock");
    bar->setSelectedScopeButtonIndex(2);
    // Neither setter called from code logs a delegate call.
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(bar->text(), "rock");
    EXPECT_EQ(bar->selectedScopeButtonIndex(), 2);

    ASSERT_TRUE(driver->pickScope(*bar, 1));
    EXPECT_EQ(take(), (std::vector<std::string>{"scope 1"}));
    // A tap on the selected segment changes nothing and tells nobody.
    ASSERT_TRUE(driver->pickScope(*bar, 1));
    EXPECT_TRUE(take().empty());
    // An index outside the titles is ignored.
    bar->setSelectedScopeButtonIndex(7);
    // Index 7 is past the three titles, so the bar keeps 1.
    EXPECT_EQ(bar->selectedScopeButtonIndex(), 1);
}

TEST_F(SearchBars, CancelShowsOnlyWhenAskedAndARefusedBeginKeepsTheKeyboardAway) {
    // Without a shown cancel button, cancelSearch reports that it could not cancel.
    EXPECT_FALSE(driver->cancelSearch(*bar));
    bar->setShowsCancelButton(true);
    ASSERT_TRUE(driver->cancelSearch(*bar));
    EXPECT_EQ(take(), (std::vector<std::string>{"cancel"}));
    // The text field ends left of the cancel button once the button is shown.
    EXPECT_LT(driver->frameInWindow(bar->searchTextField()).maxX(), driver->frameInWindow(bar->cancelButton()).minX());

    delegate->allowBegin = false;
    // A refused shouldBegin makes typing fail: the bar neither edits nor takes the "x".
    EXPECT_FALSE(driver->typeInSearchBar(*bar, "x"));
    EXPECT_FALSE(bar->isEditing());
    EXPECT_EQ(bar->text(), "");
}

TEST_F(SearchBars, TheScopeRowAddsItsHeightOnlyWhenShown) {
    EXPECT_EQ(bar->sizeThatFits({375, 0}).height, UISearchBar::kFieldRowHeight + UISearchBar::kScopeRowHeight);
    bar->setShowsScopeBar(false);
    EXPECT_EQ(bar->sizeThatFits({375, 0}).height, UISearchBar::kFieldRowHeight);
    // With the scope row hidden there is no segment to pick, so pickScope fails.
    EXPECT_FALSE(driver->pickScope(*bar, 0));
}
