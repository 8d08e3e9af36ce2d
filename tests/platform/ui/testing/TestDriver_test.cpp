/*
 * Exercises the test driver against one card view built by the Driving fixture, and it checks
 * three things. Lookups resolve by label, text, identifier and class, with hidden views skipped by
 * default. A tap fires the button's touch-up action, and a snapshot renders the card alone.
 * Long-press and swipe pass through gesture recognizers, so only a matching direction counts.
 * SetUp must run first, because every test reads the title, play and hidden members it assigns.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/testing/UIHostFixture.h"
#include "support/DecodedPicture.h"
#include "ui/controls/UIButton.h"
#include "ui/core/UILabel.h"

using namespace ui;

namespace {

class Driving : public UIHostFixture {
protected:
    // The card sits at y 100 in the window, so child frames shift by that much in window
    // coordinates. The title is added before the hidden label, so a class search for UILabel meets
    // the title first.
    void SetUp() override {
        UIHostFixture::SetUp();
        auto card = UIView::make(CGRect{0, 100, 375, 200});
        card->setAccessibilityIdentifier("card");
        host->window().addSubview(card);
        title = UIView::make<UILabel>(CGRect{10, 10, 200, 20});
        title->setText("Now playing");
        card->addSubview(title);
        play = UIButton::buttonWithType(UIButtonType::System);
        play->setTitle("Play", UIControlStateNormal);
        play->setFrame({10, 50, 100, 44});
        card->addSubview(play);
        hidden = UIView::make<UILabel>(CGRect{10, 120, 200, 20});
        hidden->setText("Secret menu");
        hidden->setHidden(true);
        card->addSubview(hidden);
    }
    std::shared_ptr<UILabel> title, hidden;
    std::shared_ptr<UIButton> play;
};

}  // namespace

TEST_F(Driving, FindsViewsByLabelIdentifierClassAndText) {
    EXPECT_EQ(driver->findByLabel("Play"), play.get());
    EXPECT_EQ(driver->findByText("Play"), play.get()) << "the button, not its title label";
    EXPECT_EQ(driver->findByIdentifier("card"), title->superview());
    EXPECT_EQ(driver->findByClass("UILabel"), title.get());
    EXPECT_EQ(driver->find<UIButton>(), play.get());
    EXPECT_EQ(driver->findByText("Secret menu"), nullptr);
    // The second argument also admits hidden views, which the default search skips.
    EXPECT_EQ(driver->findByText("Secret menu", true), hidden.get());
    EXPECT_EQ(driver->findByLabel("nothing"), nullptr);
    // The card's origin at y 100 plus the button's y 50 gives 150 in the window.
    EXPECT_EQ(driver->frameInWindow(*play), (CGRect{10, 150, 100, 44}));
    EXPECT_EQ(driver->visibleTexts(), (std::vector<std::string>{"Now playing", "Play"}));
}

TEST_F(Driving, TapsAtViewsAndSnapshotsThem) {
    int taps = 0;
    play->addTarget([&](UIControl&, UIEvent*) { ++taps; }, UIControlEventTouchUpInside);
    driver->tap(*driver->findByLabel("Play"));
    EXPECT_EQ(taps, 1);
    const auto png = home() / "card.png";
    ASSERT_TRUE(snapshotToPNG(*title->superview(), png));
    auto image = vantuo::test::pictureOffTheMainThread(png);
    ASSERT_TRUE(image);
    // The card is 375 points wide, so 750 pixels implies a screen scale of 2.
    EXPECT_EQ(image->width(), 750) << "the view alone, at the screen's scale";
}

TEST_F(Driving, LongPressAndSwipeGoThroughTheRecognizers) {
    std::vector<std::string> seen;
    auto press = std::make_shared<UILongPressGestureRecognizer>([&](UIGestureRecognizer& g) {
        if (g.state() == UIGestureRecognizerState::Began) seen.push_back("press");
    });
    auto swipe = std::make_shared<UISwipeGestureRecognizer>([&](UIGestureRecognizer&) { seen.push_back("swipe"); });
    swipe->setDirection(UISwipeGestureRecognizerDirectionLeft);
    title->superview()->addGestureRecognizer(press);
    title->superview()->addGestureRecognizer(swipe);
    driver->longPress({300, 150});
    driver->swipe({300, 150}, SwipeDirection::Left);
    // Only the left swipe matches the recognizer's direction, so this right swipe adds nothing to
    // seen.
    driver->swipe({100, 150}, SwipeDirection::Right);
    EXPECT_EQ(seen, (std::vector<std::string>{"press", "swipe"}));
}
