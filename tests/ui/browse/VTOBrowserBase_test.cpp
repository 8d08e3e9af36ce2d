// The browse base pieces on a headless screen: the section header's
// show-all link and tap, and the full-screen timer reset of browse pages.

#include <gtest/gtest.h>

#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "platform/ui/testing/UIHostFixture.h"
#include "playback/VTOStreamerSession.h"
#include "ui/browse/VTOBrowserItemHeaderView.h"
#include "ui/browse/VTOBrowserViewController.h"

namespace {

using namespace vantuo;

class BrowseBaseTest : public ui::UIHostFixture {};

// With the link hidden the header is a title that ignores taps; shown
// again, the link is back and taps reach the signal.
TEST_F(BrowseBaseTest, TheHeaderLinkSwitchesTheTapWithIt) {
    auto header = VTOBrowserItemHeaderView::headerViewWithTitle("Top stations");
    add(header, {0, 20, 375, VTOBrowserItemHeaderView::kHeight});
    int taps = 0;
    auto sub = header->tapSignal().subscribe([&](const rx::Unit&) { ++taps; });
    EXPECT_EQ(header->intrinsicContentSize().height, 53);
    header->setShowAllHidden(true);
    host->renderFrame();
    EXPECT_FALSE(driver->isVisible(*header->showAllLabel()));
    EXPECT_TRUE(driver->findByText("Top stations"));
    driver->tap(*header);
    driver->advance(0.5);
    EXPECT_EQ(taps, 0);

    header->setShowAllHidden(false);
    host->renderFrame();
    ASSERT_TRUE(driver->isVisible(*header->showAllLabel()));
    EXPECT_EQ(driver->textOf(*header->showAllLabel()), ns::localized("vto_label_showAll"));
    // The link sits at the trailing edge, its arrow last, on the title's
    // line; the title starts 10 points in.
    const auto title = driver->frameInWindow(*header->titleLabel());
    const auto link = driver->frameInWindow(*header->showAllLabel());
    const auto arrow = driver->frameInWindow(*header->arrowView());
    EXPECT_NEAR(title.minX(), 10, 0.5);
    EXPECT_NEAR(arrow.maxX(), 375 - 10, 0.5);
    EXPECT_NEAR(link.maxX(), arrow.minX() - 10, 0.5);
    EXPECT_NEAR(title.maxY(), 20 + 53 - 5, 0.5);
    EXPECT_GT(link.minX(), title.maxX());
    driver->tap(*header->titleLabel());
    driver->advance(0.5);
    EXPECT_EQ(taps, 1);
    sub.dispose();
}

// Every touch that travels through a browse page restarts the full-screen
// timer, once per idle pass however many touches there were.
TEST_F(BrowseBaseTest, TouchesOnABrowsePagePostTheTimerResetOncePerPass) {
    int resets = 0;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        kResetFullScreenTimerNotification, nullptr, nullptr, [&](const ns::Notification&) { ++resets; });
    auto page = ui::UIViewController::make<VTOBrowserViewController>();
    host->window().setRootViewController(page);
    host->renderFrame();
    driver->runUntilIdle();
    resets = 0;
    for (int i = 0; i < 5; ++i) (void)page->nextResponder();
    EXPECT_EQ(resets, 0) << "posted before the run loop was idle";
    driver->runUntilIdle();
    EXPECT_EQ(resets, 1);
    // A real touch travels the chain too (its down and its lift are
    // separate passes of the loop).
    driver->tap(ui::CGPoint{100, 300});
    driver->runUntilIdle();
    EXPECT_GE(resets, 2);

    // A child added to the page sits in the given view and knows its parent.
    auto child = ui::UIViewController::make<ui::UIViewController>();
    auto container = ui::UIView::make<ui::UIView>();
    page->view()->addSubview(container);
    EXPECT_EQ(page->addViewForController(child, *container), child);
    EXPECT_EQ(child->parentViewController(), page.get());
    EXPECT_EQ(child->view()->superview(), container.get());
    EXPECT_FALSE(child->view()->translatesAutoresizingMaskIntoConstraints());
}

}  // namespace
