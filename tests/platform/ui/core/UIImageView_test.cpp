/*
 * Tests UIImageView's frame animation on the sandbox clock, and the placement rectangle that
 * contentModeRect returns. Three solid 2x2 frames over 3 s give each frame one second on screen.
 * The animation tests check which frame displayedImage returns at chosen times. They also check
 * that a view that cannot be seen asks for no display and keeps its frame until it shows again.
 */
#include "ui/core/UIImageView.h"

#include <gtest/gtest.h>

#include "support/TestEnvironment.h"
#include "ui/core/CALayer.h"
#include "ui/core/Render.h"
#include "ui/core/UIWindow.h"

namespace {

using namespace ui;

// The Sandbox fixture supplies advance and displayRequestCount, which these tests use.
class UIImageViewTest : public vantuo::test::Sandbox {};

TEST_F(UIImageViewTest, AnimationStepsOnTheClock) {
    std::vector<UIImagePtr> frames;
    for (auto color : {UIColor::redColor(), UIColor::greenColor(), UIColor::blueColor()})
        frames.push_back(UIImage::imageWithColor(*color, {2, 2}, 1));
    auto window = UIView::make<UIWindow>();
    auto view = UIView::make<UIImageView>(CGRect{0, 0, 2, 2});
    window->addSubview(view);
    view->setAnimationImages(frames);
    view->setAnimationDuration(3.0);
    // With one repeat, the animation stops after a single pass through the three frames.
    view->setAnimationRepeatCount(1);
    view->startAnimating();
    EXPECT_EQ(view->displayedImage(), frames[0]);
    advance(0.9);
    EXPECT_EQ(view->displayedImage(), frames[0]);
    // 0.9 s is still inside frame 0's second, and 0.2 s more takes the clock to 1.1 s, which is
    // frame 1.
    advance(0.2);
    EXPECT_EQ(view->displayedImage(), frames[1]);
    advance(1.0);
    EXPECT_EQ(view->displayedImage(), frames[2]);
    // One pass, then it stops and shows its still image (none).
    advance(1.0);
    EXPECT_FALSE(view->isAnimating());
    // No still image was ever set, so after the pass the view displays nothing.
    EXPECT_EQ(view->displayedImage(), nullptr);
    // A view that goes away stops its timer with it.
    view->startAnimating();
    view->removeFromSuperview();
    view.reset();
    advance(5);
}

// An animation nobody can see keeps its place and asks for no frames:
// hidden itself, under a hidden ancestor, or out of any window. It goes on
// from where it stood once it shows again.
TEST_F(UIImageViewTest, AnimationRestsWhileItCannotBeSeen) {
    std::vector<UIImagePtr> frames;
    for (auto color : {UIColor::redColor(), UIColor::greenColor(), UIColor::blueColor()})
        frames.push_back(UIImage::imageWithColor(*color, {2, 2}, 1));
    auto window = UIView::make<UIWindow>();
    auto parent = UIView::make<UIView>(CGRect{0, 0, 10, 10});
    window->addSubview(parent);
    auto view = UIView::make<UIImageView>(CGRect{0, 0, 2, 2});
    parent->addSubview(view);
    view->setAnimationImages(frames);
    view->setAnimationDuration(3.0);
    view->startAnimating();
    const std::vector<std::pair<const char*, std::function<void(bool)>>> hiders = {
        {"hidden", [&](bool hide) { view->setHidden(hide); }},
        {"ancestor hidden", [&](bool hide) { parent->setHidden(hide); }},
        {"out of the window",
         [&](bool hide) {
             if (hide)
                 parent->removeFromSuperview();
             else
                 window->addSubview(parent);
         }},
    };
    for (const auto& [name, hide] : hiders) {
        SCOPED_TRACE(name);
        const UIImagePtr before = view->displayedImage();
        hide(true);
        // The count is read after hiding, so anything the hiding itself requested is left out of
        // the comparison.
        const std::uint64_t requests = displayRequestCount();
        advance(10);
        EXPECT_EQ(displayRequestCount(), requests);
        EXPECT_EQ(view->displayedImage(), before);
        EXPECT_TRUE(view->isAnimating());
        hide(false);
        // 1.01 s after showing is just past one frame's second, so the frame must have moved on.
        advance(1.01);
        EXPECT_NE(view->displayedImage(), before);
        EXPECT_GT(displayRequestCount(), requests);
    }
}

TEST(UIImageViewContentMode, PlacesTheImage) {
    const CGRect box{0, 0, 100, 50};
    const CGSize image{20, 10};
    struct Case {
        UIViewContentMode mode;
        CGRect expected;
    };
    // The 20x10 image has the box's 2:1 aspect, so both aspect modes fill the box. Center puts it
    // at ((100 - 20) / 2, (50 - 10) / 2) = (40, 20).
    for (const auto& c : {Case{UIViewContentMode::ScaleToFill, box},
                          Case{UIViewContentMode::ScaleAspectFit, {0, 0, 100, 50}},
                          Case{UIViewContentMode::ScaleAspectFill, {0, 0, 100, 50}},
                          Case{UIViewContentMode::Center, {40, 20, 20, 10}},
                          Case{UIViewContentMode::TopRight, {80, 0, 20, 10}},
                          Case{UIViewContentMode::Bottom, {40, 40, 20, 10}}})
        EXPECT_EQ(contentModeRect(c.mode, image, box), c.expected) << int(c.mode);
    // A 10x10 image in a 100x50 box: fit scales by min(10, 5) = 5, giving 50x50 at x 25, while
    // fill scales by 10, giving 100x100 at y -25.
    EXPECT_EQ(contentModeRect(UIViewContentMode::ScaleAspectFit, {10, 10}, box), (CGRect{25, 0, 50, 50}));
    EXPECT_EQ(contentModeRect(UIViewContentMode::ScaleAspectFill, {10, 10}, box), (CGRect{0, -25, 100, 100}));
}

}  // namespace
