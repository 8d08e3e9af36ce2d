/*
 * Exercises UISegmentedControl's selection rules, segment geometry, drawing and appearance
 * defaults. SetUp adds a control with three titles at {10, 100, 300, 30} and a ValueChanged target
 * that counts into changes. segmentCenter turns a segment's centre into window coordinates so the
 * driver can tap it. Each test then compares the selection, the change count, segment rectangles
 * or rendered pixels.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/testing/UIHostFixture.h"
#include "ui/controls/UISegmentedControl.h"

using namespace ui;

namespace {

class Segments : public UIHostFixture {
protected:
    void SetUp() override {
        UIHostFixture::SetUp();
        control = add(UIView::make<UISegmentedControl>(std::vector<std::string>{"Popular", "A-Z", "Nearby"}),
                      {10, 100, 300, 30});
        // The lambda captures this, so the count lives in the fixture that each test reads.
        control->addTarget([this](UIControl&, UIEvent*) { ++changes; }, UIControlEventValueChanged);
    }
    CGPoint segmentCenter(std::size_t i) const {
        // Passing nullptr as the target view gives window coordinates, which is what the driver's
        // tap takes.
        return control->convertPointToView(control->rectForSegmentAtIndex(i).center(), nullptr);
    }

    std::shared_ptr<UISegmentedControl> control;
    int changes = 0;
};

}  // namespace

TEST_F(Segments, OnlyAUsersTapThatChangesTheSelectionSendsValueChanged) {
    control->setSelectedSegmentIndex(0);
    control->setSelectedSegmentIndex(2);
    // Both setters run from code, and neither one sends ValueChanged.
    EXPECT_EQ(changes, 0) << "selection from code is silent";

    driver->tap(segmentCenter(1));
    EXPECT_EQ(control->selectedSegmentIndex(), 1);
    EXPECT_EQ(changes, 1);
    // Each later tap comes 1 unit of driver time after the one before.
    driver->advance(1);
    driver->tap(segmentCenter(1));
    EXPECT_EQ(changes, 1) << "tapping the selected segment changes nothing";

    // Only segment 2 is disabled. A tap on it keeps 1 selected and sends nothing.
    control->setEnabled(false, 2);
    driver->advance(1);
    driver->tap(segmentCenter(2));
    EXPECT_EQ(control->selectedSegmentIndex(), 1);
    EXPECT_EQ(changes, 1);

    control->setMomentary(true);
    driver->advance(1);
    driver->tap(segmentCenter(0));
    EXPECT_EQ(changes, 2);
    // In momentary mode the tap still sends ValueChanged, taking the count from 1 to 2, but the
    // selection falls back to none.
    EXPECT_EQ(control->selectedSegmentIndex(), UISegmentedControlNoSegment);
}

TEST_F(Segments, SegmentsShareTheWidthAndIndexesFollowInsertions) {
    const double div = 1;
    // Three segments and two 1-point dividers share 300 points, so each segment is (300 - 2) / 3,
    // about 99.33 wide.
    EXPECT_NEAR(control->rectForSegmentAtIndex(0).width(), (300 - 2 * div) / 3, 1e-9);
    control->setSelectedSegmentIndex(1);
    // Inserting at index 0 shifts every index up, so the selected "A-Z" moves from 1 to 2.
    control->insertSegmentWithTitle("New", 0);
    EXPECT_EQ(control->selectedSegmentIndex(), 2) << "the same segment stays selected";
    EXPECT_EQ(control->titleForSegmentAtIndex(2), "A-Z");
    control->removeSegmentAtIndex(2);
    // Removing the selected segment leaves nothing selected.
    EXPECT_EQ(control->selectedSegmentIndex(), UISegmentedControlNoSegment);
    EXPECT_FALSE(control->titleForSegmentAtIndex(9).has_value());
    // Index 42 is out of range, so the control stays with no segment selected.
    control->setSelectedSegmentIndex(42);
    EXPECT_EQ(control->selectedSegmentIndex(), UISegmentedControlNoSegment);
}

TEST_F(Segments, DrawsPerStateBackgroundsDividersAndTitleAttributes) {
    auto item = UIImage::imageWithColor(*UIColor::colorWithRGBA(0, 0, 1, 1), {1, 50}, 2);
    auto selection = UIImage::imageWithColor(*UIColor::colorWithRGBA(1, 0, 0, 1), {1, 50}, 2);
    control->setBackgroundImage(item, UIControlStateNormal);
    control->setBackgroundImage(selection, UIControlStateSelected);
    // The divider used between two normal segments, 3 points wide. Its width becomes the gap
    // between segments.
    control->setDividerImage(UIImage::imageWithColor(*UIColor::colorWithRGBA(0, 1, 0, 1), {3, 50}, 2),
                             UIControlStateNormal, UIControlStateNormal);
    control->setSelectedSegmentIndex(1);
    TextAttributes normal;
    normal.foregroundColor = UIColor::blackColor();
    control->setTitleTextAttributes(normal, UIControlStateNormal);

    const CGRect r0 = control->rectForSegmentAtIndex(0), r1 = control->rectForSegmentAtIndex(1);
    EXPECT_DOUBLE_EQ(r1.minX() - r0.maxX(), 3) << "the divider image sets the gap";
    auto at = [&](CGPoint p) { return driver->pixelAt(control->convertPointToView(p, nullptr)); };
    // Two points in from segment 0's left edge, the normal background shows, in blue.
    EXPECT_EQ(at({r0.minX() + 2, 2}), (Renderer::Pixel{0, 0, 255, 255}));
    // Segment 1 is selected, so its background is the red selection image.
    EXPECT_EQ(at({r1.minX() + 2, 2}), (Renderer::Pixel{255, 0, 0, 255}));
    // Halfway across the 3-point gap after segment 0, the green divider shows.
    EXPECT_EQ(at({r0.maxX() + 1.5, 2}), (Renderer::Pixel{0, 255, 0, 255}));
}

// Title attributes set on the class-wide appearance apply to a control with none of its own for
// that state. Attributes set on the control itself win.
TEST_F(Segments, AppearanceTitleAttributesApplyUnlessSetOnTheControl) {
    TextAttributes selected;
    selected.foregroundColor = UIColor::whiteColor();
    selected.font = UIFont::boldSystemFontOfSize(11);
    UISegmentedControl::appearance().setTitleTextAttributes(selected, UIControlStateSelected);
    auto fresh = UIView::make<UISegmentedControl>(std::vector<std::string>{"a", "b"});
    auto own = UIView::make<UISegmentedControl>(std::vector<std::string>{"a", "b"});
    TextAttributes mine;
    mine.foregroundColor = UIColor::redColor();
    own->setTitleTextAttributes(mine, UIControlStateSelected);
    host->window().addSubview(fresh);
    host->window().addSubview(own);
    // The checks are made after both controls have joined the window.
    ASSERT_TRUE(fresh->titleTextAttributesForState(UIControlStateSelected).has_value());
    EXPECT_EQ(fresh->titleTextAttributesForState(UIControlStateSelected)->font, selected.font);
    // The control's own red stays, not the appearance's white.
    EXPECT_TRUE(sameColor(own->titleTextAttributesForState(UIControlStateSelected)->foregroundColor,
                          UIColor::redColor()));
}
