/*
 * Tests a view that shows a content view cut to a small height and grows to the whole content with
 * a More/Less button. The fixture builds one per test and lays it out once before handing it back.
 * A separate test calls the hide rules directly without a window. Snapshots are written only when
 * an environment variable names a folder.
 */
#include "ui/kit/VTOMoreView.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/testing/UIHostFixture.h"

using namespace vantuo;

namespace {

using vantuo::VTOMoreView;

// A more view of small height 60 at the top of the window, its creator's
// height a weak 60, holding a content view of the given height.
class MoreViewTest : public ui::UIHostFixture {
protected:
    std::shared_ptr<VTOMoreView> build(double contentHeight) {
        content = ui::UIView::make<ui::UIView>();
        content->setBackgroundColor(ui::UIColor::colorWithRGBA(0.8, 0.9, 1, 1));
        auto more = VTOMoreView::moreViewWithSmallHeight(60, content);
        content->heightAnchor().constraintEqualToConstant(contentHeight)->setActive(true);
        host->window().addSubview(more);
        auto creatorHeight = more->heightAnchor().constraintEqualToConstant(60);
        // At priority 250 the creator's 60 gives way to the more view's own height constraints,
        // which is what lets the expanded state reach 210 instead of being held at 60.
        creatorHeight->setPriority(250);
        ui::NSLayoutConstraint::activateConstraints({
            more->leftAnchor().constraintEqualToAnchor(host->window().leftAnchor()),
            more->rightAnchor().constraintEqualToAnchor(host->window().rightAnchor()),
            more->topAnchor().constraintEqualToAnchor(host->window().topAnchor(), 40),
            creatorHeight,
        });
        // One layout pass here, so every test can read resolved bounds and button frames straight
        // away.
        host->renderFrame();
        return more;
    }
    void snapshot(const std::string& name) {
        if (const char* folder = std::getenv("VANTUO_UI_SNAPSHOTS"))
            driver->snapshot(std::filesystem::path(folder) / (name + ".png"));
    }

    std::shared_ptr<ui::UIView> content;
};

TEST_F(MoreViewTest, ShortContentHasNothingToExpand) {
    auto more = build(40);
    EXPECT_DOUBLE_EQ(more->bounds().height(), 60);
    EXPECT_TRUE(more->moreLessButton()->isHidden());
}

TEST_F(MoreViewTest, TallContentExpandsAndCollapsesOverHalfASecond) {
    auto more = build(200);
    auto* button = more->moreLessButton();
    ASSERT_FALSE(button->isHidden());
    EXPECT_EQ(driver->textOf(*button), "More");
    // Cut off at the bottom right of the small height.
    EXPECT_DOUBLE_EQ(driver->frameInWindow(*button).maxX(), host->window().bounds().width());
    // The view is pinned 40 points below the window top and is 60 high while collapsed, so the
    // button's bottom edge is at 40 + 60 = 100.
    EXPECT_DOUBLE_EQ(driver->frameInWindow(*button).maxY(), 100);
    snapshot("more-collapsed");

    driver->tap(*button);
    // A quarter second into the half-second animation the height must sit strictly between the
    // collapsed 60 and the expanded 210.
    driver->advance(0.25);
    EXPECT_GT(more->bounds().height(), 60);
    EXPECT_LT(more->bounds().height(), 210);
    // 0.25 + 0.3 = 0.55 seconds is past the animation's end; the extra frame applies the final
    // layout before the height is read.
    driver->advance(0.3);
    host->renderFrame();
    EXPECT_DOUBLE_EQ(more->bounds().height(), 210);
    EXPECT_TRUE(button->isSelected());
    EXPECT_FALSE(button->isHidden());
    EXPECT_EQ(driver->textOf(*button), "Less");
    snapshot("more-expanded");

    driver->tap(*button);
    driver->advance(0.6);
    host->renderFrame();
    EXPECT_DOUBLE_EQ(more->bounds().height(), 60);
    EXPECT_EQ(driver->textOf(*button), "More");
    EXPECT_FALSE(button->isHidden());
}

TEST(MoreViewRulesTest, WhenTheButtonHides) {
    auto content = ui::UIView::make<ui::UIView>(ui::CGRect{0, 0, 100, 80});
    auto more = VTOMoreView::moreViewWithSmallHeight(50, content);
    // The small height is 50 and the content is 80 high. At height 50 Less hides and More shows;
    // at 51 or more it is the other way round.
    EXPECT_TRUE(more->lessShouldBeHiddenForHeight(50));
    EXPECT_FALSE(more->lessShouldBeHiddenForHeight(51));
    EXPECT_TRUE(more->moreShouldBeHiddenForHeight(51));
    EXPECT_FALSE(more->moreShouldBeHiddenForHeight(50));
    // With the content shrunk to 30 it fits inside the small height of 50, so More hides even at
    // the collapsed height.
    content->setFrame({0, 0, 100, 30});
    EXPECT_TRUE(more->moreShouldBeHiddenForHeight(50));
    EXPECT_TRUE(VTOMoreView::requiresConstraintBasedLayout());
}

}  // namespace
