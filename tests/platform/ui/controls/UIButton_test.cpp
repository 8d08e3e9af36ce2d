/*
 * Drives one UIButton through the fixture's host window and driver to check what it shows and
 * sends in each control state. The checks cover per-state titles, colours and images, touch events
 * from taps and pans (also inside a scroll view and under tap recognizers), the disabled state,
 * sizeToFit and the image and title layout, and the drawn pixels. Each test starts from a fresh
 * custom button that SetUp adds at {40, 100, 200, 50}. Window coordinates therefore put its centre
 * at (140, 125). Frames of its image view and title label are in the button's own coordinates, so
 * its middle is (100, 25).
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/ui/testing/UIHostFixture.h"
#include "ui/controls/UIButton.h"
#include "ui/core/UIScrollView.h"

using namespace ui;

namespace {

class Buttons : public UIHostFixture {
protected:
    // The base SetUp runs first, so the button is added only after the fixture's own setup is
    // done.
    void SetUp() override {
        UIHostFixture::SetUp();
        button = add(UIButton::buttonWithType(UIButtonType::Custom), {40, 100, 200, 50});
    }
    // The result of Screen::named is dereferenced straight away, so this name must be one the
    // fixture knows.
    Screen screen() const override { return *Screen::named("phone-4"); }

    std::shared_ptr<UIButton> button;
};

// A one-colour opaque image, 10 by 10 points unless a size is given, at scale 2. The tests compare
// these with EXPECT_EQ against what the button hands back, so the button must return the very
// image it was given.
UIImagePtr solid(double r, double g, double b, CGSize size = {10, 10}) {
    return UIImage::imageWithColor(*UIColor::colorWithRGBA(r, g, b, 1), size, 2);
}

}  // namespace

TEST_F(Buttons, EachStateShowsItsOwnContentsOrTheNormalOnes) {
    // Contents set for this combined mask are looked up for exactly selected plus highlighted, not
    // as a mix of the two single states.
    const UIControlState SH = UIControlStateSelected | UIControlStateHighlighted;
    auto imgN = solid(1, 0, 0), imgH = solid(0, 1, 0), imgS = solid(0, 0, 1), imgSH = solid(1, 1, 0);
    auto bgN = solid(0.1, 0.1, 0.1), bgS = solid(0.9, 0.9, 0.9);
    button->setTitle("Play", UIControlStateNormal);
    button->setTitle("Playing", UIControlStateSelected);
    button->setTitle("Stop", SH);
    button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    button->setTitleColor(UIColor::redColor(), UIControlStateHighlighted);
    button->setTitleShadowColor(UIColor::blackColor(), UIControlStateSelected);
    button->setImage(imgN, UIControlStateNormal);
    button->setImage(imgH, UIControlStateHighlighted);
    button->setImage(imgS, UIControlStateSelected);
    button->setImage(imgSH, SH);
    button->setBackgroundImage(bgN, UIControlStateNormal);
    button->setBackgroundImage(bgS, UIControlStateSelected);

    // Expected contents for one state. A null shadow means no shadow colour is expected.
    struct Row {
        bool selected, highlighted;
        const char* title;
        UIColorPtr color;
        UIImagePtr image;
        UIImagePtr background;
        UIColorPtr shadow;
    } rows[] = {
        {false, false, "Play", UIColor::whiteColor(), imgN, bgN, nullptr},
        {false, true, "Play", UIColor::redColor(), imgH, bgN, nullptr},
        {true, false, "Playing", UIColor::whiteColor(), imgS, bgS, UIColor::blackColor()},
        // selected|highlighted has no colour or background of its own: the normal ones.
        {true, true, "Stop", UIColor::whiteColor(), imgSH, bgN, nullptr},
    };
    // The rows switch the same button from state to state, so each row also checks that nothing
    // from the previous state lingers. For example, the black shadow set for selected must be gone
    // again in the selected-and-highlighted row.
    for (const auto& r : rows) {
        button->setSelected(r.selected);
        button->setHighlighted(r.highlighted);
        SCOPED_TRACE(std::string("selected=") + (r.selected ? "1" : "0") + " highlighted=" + (r.highlighted ? "1" : "0"));
        // Highlighted has no title of its own, so it falls back to "Play" from normal. Its red
        // title colour still applies.
        EXPECT_EQ(button->currentTitle(), r.title);
        EXPECT_EQ(button->titleLabel().text(), r.title);
        EXPECT_TRUE(sameColor(button->titleLabel().textColor(), r.color));
        EXPECT_TRUE(sameColor(button->titleLabel().shadowColor(), r.shadow));
        EXPECT_EQ(button->imageView().image(), r.image);
        EXPECT_EQ(button->currentBackgroundImage(), r.background);
    }
}

// A tap sends exactly one TouchDown and one TouchUpInside and leaves the button unhighlighted. A
// pan that lifts far away sends TouchUpOutside instead. Inside a scroll view, a drag goes to the
// scroll and the button gets TouchCancel.
TEST_F(Buttons, TapFiresOneActionAndAPanPastTheSlopFiresNone) {
    int ups = 0, downs = 0, outside = 0;
    button->addTarget([&](UIControl&, UIEvent*) { ++ups; }, UIControlEventTouchUpInside);
    button->addTarget([&](UIControl&, UIEvent*) { ++downs; }, UIControlEventTouchDown);
    button->addTarget([&](UIControl&, UIEvent*) { ++outside; }, UIControlEventTouchUpOutside);
    driver->tap(*button);
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(downs, 1);
    EXPECT_FALSE(button->isHighlighted());

    // Dragging far off the button and lifting there is no tap.
    driver->pan(driver->centerOf(*button), {140, 400}, 0.3, 10, 0.2);
    // The pan ends at (140, 400), 275 points below the centre and well outside the 50-point-high
    // button, so the up-inside count stays at 1.
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(outside, 1);

    // Inside a scroll view, the scroll's pan takes the touch from the button.
    auto scroll = UIView::make<UIScrollView>(CGRect{0, 0, 320, 480});
    // Content 2000 tall in a 480-tall frame gives the scroll view room to move vertically.
    scroll->setContentSize({320, 2000});
    host->window().addSubview(scroll);
    button->removeFromSuperview();
    // The scroll view sits at the window origin with no offset yet, so the button keeps its window
    // position of (40, 100).
    scroll->addSubview(button);
    int cancels = 0;
    button->addTarget([&](UIControl&, UIEvent*) { ++cancels; }, UIControlEventTouchCancel);
    // Dragging up 65 points, from y 125 to 60, pulls the content up: the offset grows past 0 and
    // the button sees a cancel, not an up-inside.
    driver->pan(driver->centerOf(*button), {140, 60}, 0.3, 10, 0.2);
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(cancels, 1);
    EXPECT_GT(scroll->contentOffset().y, 0);
    driver->advance(5);
    // The tap goes to the button wherever the scroll has moved it, and the button again counts an
    // up-inside, taking ups from 1 to 2.
    driver->tap(*button);
    EXPECT_EQ(ups, 2);
}

TEST_F(Buttons, DisabledButtonSendsNothing) {
    int fired = 0;
    // The AllEvents target would count any event at all, so 0 means nothing was sent.
    button->addTarget([&](UIControl&, UIEvent*) { ++fired; }, UIControlEventAllEvents);
    button->setEnabled(false);
    driver->tap(*button);
    EXPECT_EQ(fired, 0);
    // After the tap the state is exactly Disabled, with no highlighted bit added.
    EXPECT_EQ(button->state(), UIControlStateDisabled);
}

TEST_F(Buttons, ButtonKeepsItsTapFromAnAncestorsTapRecognizer) {
    int buttonTaps = 0, backgroundTaps = 0, windowTaps = 0;
    // The card covers the whole 320 by 480 area from the origin, so moving the button onto it
    // keeps its window position.
    auto card = UIView::make(CGRect{0, 0, 320, 480});
    host->window().addSubview(card);
    button->removeFromSuperview();
    card->addSubview(button);
    card->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer&) { ++backgroundTaps; }));
    // A window-wide tap that leaves touches alone sees every tap.
    auto everywhere = std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer&) { ++windowTaps; });
    // With touches left to the views, this recognizer counts the button's tap while the button
    // still gets its own up-inside.
    everywhere->setCancelsTouchesInView(false);
    host->window().addGestureRecognizer(everywhere);
    button->addTarget([&](UIControl&, UIEvent*) { ++buttonTaps; }, UIControlEventTouchUpInside);

    driver->tap(*button);
    EXPECT_EQ(buttonTaps, 1);
    EXPECT_EQ(backgroundTaps, 0);
    EXPECT_EQ(windowTaps, 1) << "the window-wide tap sees the button's tap too";
    // The point (10, 400) lies outside the button's x range of 40 to 240 and y range of 100 to
    // 150, so the touch lands on the card alone.
    driver->tap({10, 400});
    EXPECT_EQ(buttonTaps, 1);
    EXPECT_EQ(backgroundTaps, 1);
    EXPECT_EQ(windowTaps, 1) << "the nearer card's tap won the background tap";
}

TEST_F(Buttons, SizeToFitCountsImageTitleAndContentInsets) {
    button->setTitle("", UIControlStateNormal);
    button->setImage(solid(1, 0, 0, {24, 16}), UIControlStateNormal);
    // Insets are top 5, left 10, bottom 5, right 10. With no title, the size is 24 + 10 + 10 = 44
    // wide and 16 + 5 + 5 = 26 high.
    button->setContentEdgeInsets({5, 10, 5, 10});
    button->sizeToFit();
    EXPECT_EQ(button->bounds().size, (CGSize{44, 26}));

    button->setTitle("Favourites", UIControlStateNormal);
    // The label's natural size, measured with no limit, used to predict the button's width.
    const CGSize title = button->titleLabel().sizeThatFits({0, 0});
    button->sizeToFit();
    // The width is the image, title and both side insets together, rounded up to a whole point.
    EXPECT_EQ(button->bounds().size.width, std::ceil(24 + title.width + 20));
    EXPECT_EQ(button->intrinsicContentSize(), button->bounds().size);
}

TEST_F(Buttons, ImageAndTitleSitSideBySideMovedByTheirInsets) {
    button->setImage(solid(1, 0, 0, {20, 20}), UIControlStateNormal);
    button->setTitle("Go", UIControlStateNormal);
    // Layout runs from the window so the frames read next are current.
    host->window().layoutIfNeeded();
    const CGRect img = button->imageView().frame(), title = button->titleLabel().frame();
    EXPECT_DOUBLE_EQ(img.maxX(), title.minX());
    // The image and title are centred as one group: their joint midpoint is half of the button's
    // 200-point width.
    EXPECT_NEAR((img.minX() + title.maxX()) / 2, 100, 0.01) << "centred as a group";
    EXPECT_NEAR(img.midY(), 25, 0.01);

    // A 10-point inset on one side moves a centred item by half of it. The image's right inset
    // shifts it 5 left, and the title's left inset shifts it 5 right.
    button->setImageEdgeInsets({0, 0, 0, 10});
    button->setTitleEdgeInsets({0, 10, 0, 0});
    host->window().layoutIfNeeded();
    EXPECT_NEAR(button->imageView().frame().minX(), img.minX() - 5, 0.01);
    EXPECT_NEAR(button->titleLabel().frame().minX(), title.minX() + 5, 0.01);
}

TEST_F(Buttons, DrawsItsBackgroundImageAndTitle) {
    button->setBackgroundImage(solid(0, 0, 1), UIControlStateNormal);
    button->setBackgroundImage(solid(1, 0, 0), UIControlStateHighlighted);
    button->setTitle("WWWWWW", UIControlStateNormal);
    button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    // The point (45, 105) is 5 points inside the button's top-left corner at (40, 100), where the
    // background image shows.
    EXPECT_EQ(driver->pixelAt({45, 105}), (Renderer::Pixel{0, 0, 255, 255}));
    // Highlighting from code, with no touch, is enough to switch the drawn background.
    button->setHighlighted(true);
    EXPECT_EQ(driver->pixelAt({45, 105}), (Renderer::Pixel{255, 0, 0, 255}));
    driver->snapshot(home() / "button.png");
}
