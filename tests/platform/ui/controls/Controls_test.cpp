/*
 * Exercises the stock controls on a host window through the driver, which taps, pans, advances the
 * clock and reads back pixels, frames and text. Each test places controls at a frame with add. It
 * then checks how touches and code change their values, which of those changes send
 * UIControlEventValueChanged, how appearance proxies pick colours and attributes, and how a pull
 * on a scroll view starts a refresh. The last test draws every control into one PNG and probes a
 * few of its pixels.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "foundation/Log.h"
#include "platform/ui/testing/UIHostFixture.h"
#include "ui/controls/UIActivityIndicatorView.h"
#include "ui/controls/UIBarButtonItem.h"
#include "ui/controls/UIButton.h"
#include "ui/controls/UIProgressView.h"
#include "ui/controls/UIRefreshControl.h"
#include "ui/controls/UISegmentedControl.h"
#include "ui/controls/UISlider.h"
#include "ui/controls/UISwitch.h"
#include "ui/controls/UITextField.h"
#include "ui/core/UIScrollView.h"
#include "ui/core/UITextView.h"

using namespace ui;

namespace {

// Adds nothing to the host fixture; it only names this group of tests.
class Controls : public UIHostFixture {};


}  // namespace

TEST_F(Controls, SwitchFlipsOnATapAndStaysQuietForCode) {
    auto sw = add(UIView::make<UISwitch>(), {20, 100, 51, 31});
    EXPECT_EQ(sw->bounds().size, UISwitch::kSize);
    int changed = 0;
    sw->addTarget([&](UIControl&, UIEvent*) { ++changed; }, UIControlEventValueChanged);
    // A change from code sends no value-changed event; only the tap below counts.
    sw->setOn(true);
    EXPECT_EQ(changed, 0);
    driver->tap(*sw);
    EXPECT_FALSE(sw->isOn());
    EXPECT_EQ(changed, 1);
    // Green track when on, white when off.
    sw->setOn(true);
    // (24, 115) lies on the left part of the track of the switch placed at (20, 100).
    EXPECT_GT(driver->pixelAt({24, 115}).g, 180);
    EXPECT_LT(driver->pixelAt({24, 115}).r, 120);
}

TEST_F(Controls, SliderFollowsTheThumbOnlyAndClampsItsValue) {
    auto slider = add(UIView::make<UISlider>(), {20, 200, 280, 31});
    slider->setMinimumValue(0);
    slider->setMaximumValue(10);
    // 99 is above the maximum of 10, so the value clamps to 10.
    slider->setValue(99);
    EXPECT_EQ(slider->value(), 10);
    slider->setValue(0);
    int changed = 0;
    slider->addTarget([&](UIControl&, UIEvent*) { ++changed; }, UIControlEventValueChanged);

    // A drag that starts away from the thumb does nothing.
    driver->pan({250, 215}, {280, 215}, 0.2, 5, 0.1);
    EXPECT_EQ(slider->value(), 0);
    // The thumb (28 points) starts at the left end; drag it to the middle.
    driver->pan({34, 215}, {34 + (280 - 28) / 2.0, 215}, 0.2, 5, 0.1);
    EXPECT_NEAR(slider->value(), 5, 0.01);
    // A continuous slider sends events at several steps of the pan.
    EXPECT_GT(changed, 1) << "continuous";
    changed = 0;
    slider->setContinuous(false);
    // With continuous off, dragging far past the right end gives 10 and only one event.
    driver->pan(driver->centerOf(*slider), {400, 215}, 0.2, 5, 0.1);
    EXPECT_EQ(slider->value(), 10);
    EXPECT_EQ(changed, 1);
}

TEST_F(Controls, SliderAppearanceInsideAContainerWins) {
    struct PlayerView : UIView {};
    // The proxies are set before the sliders are made. The container rule applies to sliders
    // inside a PlayerView, and a colour set on the slider itself beats both proxies.
    UISlider::appearance().setMinimumTrackTintColor(UIColor::redColor());
    UISlider::appearanceWhenContainedIn<PlayerView>().setMinimumTrackTintColor(UIColor::whiteColor());
    auto plain = add(UIView::make<UISlider>(), {0, 0, 100, 31});
    auto player = add(UIView::make<PlayerView>(), {0, 50, 320, 100});
    auto inside = UIView::make<UISlider>(CGRect{0, 0, 100, 31});
    player->addSubview(inside);
    auto own = UIView::make<UISlider>(CGRect{0, 40, 100, 31});
    own->setMinimumTrackTintColor(UIColor::blueColor());
    player->addSubview(own);
    EXPECT_TRUE(sameColor(plain->minimumTrackTintColor(), UIColor::redColor()));
    EXPECT_TRUE(sameColor(inside->minimumTrackTintColor(), UIColor::whiteColor()));
    EXPECT_TRUE(sameColor(own->minimumTrackTintColor(), UIColor::blueColor()));
}

TEST_F(Controls, ActivityIndicatorTurnsOnTheClockAndHidesWhenStopped) {
    auto spinner = add(UIView::make<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray), {100, 100, 20, 20});
    EXPECT_TRUE(spinner->isHidden());
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    const int start = spinner->phase();
    // Just over three step intervals moves the phase on three spokes, wrapping at kSpokes.
    driver->advance(UIActivityIndicatorView::kStepInterval * 3 + 0.001);
    EXPECT_EQ(spinner->phase(), (start + 3) % UIActivityIndicatorView::kSpokes);
    spinner->stopAnimating();
    const int stopped = spinner->phase();
    driver->advance(1);
    EXPECT_EQ(spinner->phase(), stopped);
    EXPECT_TRUE(spinner->isHidden());
}

TEST_F(Controls, ProgressFillsItsShareOfTheBar) {
    auto bar = add(UIView::make<UIProgressView>(), {0, 300, 200, 4});
    bar->setProgressTintColor(UIColor::redColor());
    bar->setTrackTintColor(UIColor::blueColor());
    bar->setProgress(0.25f);
    // At 0.25 of a 200-point bar the fill ends at x = 50, so x = 40 is red fill and x = 60 is blue
    // track.
    EXPECT_EQ(driver->pixelAt({40, 302}), (Renderer::Pixel{255, 0, 0, 255}));
    EXPECT_EQ(driver->pixelAt({60, 302}), (Renderer::Pixel{0, 0, 255, 255}));
    // A progress of 7 clamps to 1.
    bar->setProgress(7);
    EXPECT_EQ(bar->progress(), 1);
}

TEST_F(Controls, ToolbarLaysOutItemsAroundFlexibleSpaceAndRunsTheirActions) {
    int played = 0;
    auto toolbar = add(UIView::make<UIToolbar>(), {0, 436, 375, 44});
    auto play = std::make_shared<UIBarButtonItem>("Play", UIBarButtonItemStyle::Plain, [&](UIBarButtonItem&) { ++played; });
    auto done = std::make_shared<UIBarButtonItem>(UIBarButtonSystemItem::Done);
    auto flex = std::make_shared<UIBarButtonItem>(UIBarButtonSystemItem::FlexibleSpace);
    toolbar->setItems({play, flex, done});
    host->window().layoutIfNeeded();
    UIView* playView = toolbar->viewForItem(play.get());
    UIView* doneView = toolbar->viewForItem(done.get());
    ASSERT_TRUE(playView && doneView);
    // The flexible space pushes Done to the right. Both end items keep kSpacing from the toolbar's
    // edges.
    EXPECT_DOUBLE_EQ(playView->frame().minX(), UIToolbar::kSpacing);
    EXPECT_DOUBLE_EQ(doneView->frame().maxX(), 375 - UIToolbar::kSpacing);
    driver->tap(*playView);
    EXPECT_EQ(played, 1);
    play->setEnabled(false);
    // The tap goes to the view for the disabled item; it ignores the tap, so the count stays at 1.
    driver->advance(1);
    driver->tap(*toolbar->viewForItem(play.get()));
    EXPECT_EQ(played, 1);
}

TEST_F(Controls, BarItemAppearanceWhenContainedInItsBar) {
    struct HeaderBar : UIToolbar {};
    TextAttributes attrs;
    attrs.font = UIFont::boldSystemFontOfSize(20);
    // Only items placed in a HeaderBar get the bold 20-point font. The item in a plain toolbar has
    // no title attributes for the normal state.
    UIBarButtonItem::appearanceWhenContainedIn<HeaderBar>().setTitleTextAttributes(attrs, UIControlStateNormal);
    auto inBar = std::make_shared<UIBarButtonItem>("Back", UIBarButtonItemStyle::Plain);
    auto elsewhere = std::make_shared<UIBarButtonItem>("Back", UIBarButtonItemStyle::Plain);
    add(UIView::make<HeaderBar>(), {0, 0, 375, 44})->setItems({inBar});
    add(UIView::make<UIToolbar>(), {0, 100, 375, 44})->setItems({elsewhere});
    ASSERT_TRUE(inBar->titleTextAttributesForState(UIControlStateNormal).has_value());
    EXPECT_EQ(inBar->titleTextAttributesForState(UIControlStateNormal)->font, attrs.font);
    EXPECT_FALSE(elsewhere->titleTextAttributesForState(UIControlStateNormal).has_value());
}

TEST_F(Controls, PullingAListDownStartsRefreshingOnce) {
    // The control comes before the list has its width, as a table's does.
    auto scroll = add(UIView::make<UIScrollView>(), {0, 0, 0, 0});
    auto refresh = UIView::make<UIRefreshControl>();
    scroll->addSubview(refresh);
    // The width arrives only after the refresh control is in the list; the spinner check below
    // shows it follows this final width.
    scroll->setFrame({0, 0, 375, 667});
    scroll->setContentSize({375, 2000});
    int refreshes = 0;
    refresh->addTarget([&](UIControl&, UIEvent*) { ++refreshes; }, UIControlEventValueChanged);

    driver->pan({180, 100}, {180, 200}, 0.3, 10, 0.2);  // 50 points of rubber band: not enough
    driver->advance(2);
    EXPECT_EQ(refreshes, 0);
    // A 200-point drag pulls far enough to fire the event exactly once.
    driver->pan({180, 100}, {180, 300}, 0.3, 10, 0.2);
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(refresh->isRefreshing());
    driver->advance(2);
    // While refreshing, the list rests at -kTriggerDistance, and the spinner sits centred in that
    // gap.
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, -UIRefreshControl::kTriggerDistance) << "spinner stays in sight";
    host->window().layoutIfNeeded();
    const CGRect spinner = driver->frameInWindow(refresh->spinner());
    EXPECT_NEAR(spinner.midX(), 375 / 2.0, 0.5) << "the spinner is centred in the list's final width";
    EXPECT_NEAR(spinner.midY(), UIRefreshControl::kTriggerDistance / 2, 0.5);
    refresh->endRefreshing();
    driver->advance(2);
    // After endRefreshing, the offset settles back to 0.
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
    EXPECT_FALSE(refresh->isRefreshing());
}

TEST_F(Controls, TextViewWrapsAndScrollsItsText) {
    auto tv = add(UIView::make<UITextView>(), {0, 0, 200, 100});
    std::string text;
    // Forty sentences make enough text to wrap into many lines at a width of 200 points.
    for (int i = 0; i < 40; ++i) text += "Line of readable words " + std::to_string(i) + ". ";
    tv->setText(text);
    host->window().layoutIfNeeded();
    EXPECT_GT(tv->contentSize().height, 300);
    EXPECT_GT(tv->textLayout()->lineCount(), 10);
    // Each line fits the view's width less the padding on both sides, with half a point of
    // tolerance.
    EXPECT_LE(tv->textLayout()->size().width, 200 - 2 * UITextView::kLineFragmentPadding + 0.5);
    driver->pan({100, 90}, {100, 10}, 0.3, 10, 0.2);
    // Panning from y 90 to y 10 moves 80 points up, so the content scrolls by 80.
    EXPECT_DOUBLE_EQ(tv->contentOffset().y, 80);
}

TEST_F(Controls, GalleryLooksRight) {
    // Every control once, drawn to a PNG (VANTUO_UI_SNAPSHOTS names a
    // folder to keep it for a look); probes a few pixels.
    auto button = add(UIButton::buttonWithType(UIButtonType::System), {20, 40, 140, 40});
    button->setTitle("System button", UIControlStateNormal);
    auto custom = add(UIButton::buttonWithType(UIButtonType::Custom), {180, 40, 160, 40});
    custom->setTitle("Custom", UIControlStateNormal);
    custom->setBackgroundColor(UIColor::colorWithRGBA(0.1, 0.4, 0.8, 1));
    custom->layer().setCornerRadius(8);
    add(UIView::make<UISwitch>(), {20, 100, 51, 31})->setOn(true);
    add(UIView::make<UISwitch>(), {90, 100, 51, 31});
    auto slider = add(UIView::make<UISlider>(), {160, 100, 190, 31});
    slider->setValue(0.4f);
    auto seg = add(UIView::make<UISegmentedControl>(std::vector<std::string>{"Popular", "A-Z", "Nearby"}),
                   {20, 150, 335, 29});
    seg->setSelectedSegmentIndex(0);
    auto spinner = add(UIView::make<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray), {20, 200, 20, 20});
    spinner->startAnimating();
    add(UIView::make<UIProgressView>(), {60, 209, 295, 2})->setProgress(0.6f);
    auto field = add(UIView::make<UITextField>(), {20, 240, 335, 34});
    field->setBorderStyle(UITextBorderStyle::RoundedRect);
    field->setPlaceholder("Search stations");
    auto secure = add(UIView::make<UITextField>(), {20, 284, 335, 34});
    secure->setBorderStyle(UITextBorderStyle::RoundedRect);
    secure->setSecureTextEntry(true);
    secure->setText("hunter2");
    secure->setClearButtonMode(UITextFieldViewMode::Always);
    auto tv = add(UIView::make<UITextView>(), {20, 330, 335, 120});
    tv->setText("A text view shows read-only rich text that wraps to its width and scrolls when it is taller "
                "than the view. Gestures and scrolling run on the run loop's clock.");
    auto toolbar = add(UIView::make<UIToolbar>(), {0, 623, 375, 44});
    toolbar->setItems({std::make_shared<UIBarButtonItem>("Edit", UIBarButtonItemStyle::Plain),
                       std::make_shared<UIBarButtonItem>(UIBarButtonSystemItem::FlexibleSpace),
                       std::make_shared<UIBarButtonItem>(UIBarButtonSystemItem::Done)});
    driver->advance(0.2);

    // The environment variable, if set, names the folder for the file; otherwise it goes under
    // home().
    const char* dir = std::getenv("VANTUO_UI_SNAPSHOTS");
    const auto file = (dir ? std::filesystem::path(dir) : home()) / "controls-gallery.png";
    ASSERT_TRUE(driver->snapshot(file));
    // A file over 1000 bytes shows that something was drawn into it.
    EXPECT_TRUE(std::filesystem::file_size(file) > 1000);
    // The custom button's blue, the selected segment's tint, white elsewhere.
    const auto blue = driver->pixelAt({260, 44});
    EXPECT_NEAR(blue.r, 26, 1);
    EXPECT_NEAR(blue.g, 102, 1);
    EXPECT_NEAR(blue.b, 204, 1);
    // (181, 41) is just inside the custom button's top-left corner, which the 8-point radius cuts
    // away, so the pixel is white.
    EXPECT_EQ(driver->pixelAt({181, 41}), (Renderer::Pixel{255, 255, 255, 255})) << "rounded corner";
    // (30, 160) lies in the first segment, which was selected above.
    const auto tint = driver->pixelAt({30, 160});
    EXPECT_GT(tint.b, 200);
    EXPECT_LT(tint.r, 100);
    // Secure entry draws one bullet for each character of the seven-character text.
    EXPECT_EQ(driver->textOf(*secure), "\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
}
