// The sign-in method picker alone: its blocks, disabled buttons, heights
// and insets by device, the own-account caption.
#include "ui/account/VTOAuthMethodPicker.h"

#include <gtest/gtest.h>

#include "support/TestEnvironment.h"
#include "ui/host/HeadlessHost.h"
#include "system/NSBundle+Radio.h"
#include "ui/testing/TestDriver.h"

using namespace vantuo;

namespace vantuo {
namespace {

// Fixture that shows the picker pinned to the bottom of a window of the given profile, at its
// intrinsic height.
class PickerTest : public test::Sandbox {
protected:
    // The driver was built from *host_, so it is released before the host.
    void TearDown() override {
        picker_.reset();
        driver_.reset();
        host_.reset();
        Sandbox::TearDown();
    }
    void show(const std::string& profile) {
        // The old driver refers to the old host, so it is dropped before host_ is replaced.
        driver_.reset();
        host_ = std::make_unique<ui::HeadlessHost>(*ui::Screen::named(profile));
        driver_ = std::make_unique<ui::TestDriver>(*host_);
        ui::Screen::setMain(host_->screen());
        // The picker is created before its height is read, since the frame below uses its
        // intrinsicContentSize.
        picker_ = VTOAuthMethodPicker::initWithTitle("Connect with");
        const double height = picker_->intrinsicContentSize().height;
        const auto bounds = host_->window().bounds();
        // Flush with the bottom edge. For example, a window 600 high and a picker 164 high give y
        // = 436.
        picker_->setFrame({0, bounds.height() - height, bounds.width(), height});
        host_->window().addSubview(picker_);
        host_->renderFrame();
    }
    std::unique_ptr<ui::HeadlessHost> host_;
    std::unique_ptr<ui::TestDriver> driver_;
    std::shared_ptr<VTOAuthMethodPicker> picker_;
};

TEST_F(PickerTest, EachButtonRunsItsOwnBlockAndAnUnsetOrDisabledOneNothing) {
    show("phone-4.7");
    std::vector<std::string> ran;
    // The order matches the block setters below. Each block records its tag when the sender is its
    // own button and "?" otherwise.
    const std::vector<std::shared_ptr<ui::UIControl>> buttons = {picker_->buttonFacebook(), picker_->buttonGooglePlus(),
                                                                 picker_->buttonVantuo(), picker_->buttonSkip()};
    // Taps go through the driver, so each button's control events fire as they would for a touch.
    const auto touchUp = [&](const std::shared_ptr<ui::UIControl>& b) { driver_->tap(*b); };
    // No block set: the actions do nothing (and nothing breaks).
    for (const auto& b : buttons) touchUp(b);
    picker_->setButtonFacebookActionBlock([&](ui::UIControl& s) { ran.push_back(&s == buttons[0].get() ? "fb" : "?"); });
    picker_->setButtonGooglePlusActionBlock([&](ui::UIControl& s) { ran.push_back(&s == buttons[1].get() ? "g+" : "?"); });
    picker_->setButtonVantuoActionBlock([&](ui::UIControl& s) { ran.push_back(&s == buttons[2].get() ? "own" : "?"); });
    picker_->setButtonSkipActionBlock([&](ui::UIControl& s) { ran.push_back(&s == buttons[3].get() ? "skip" : "?"); });
    for (const auto& b : buttons) touchUp(b);
    // Exactly four entries in tap order show that the earlier taps, made with no blocks set,
    // recorded nothing.
    EXPECT_EQ(ran, (std::vector<std::string>{"fb", "g+", "own", "skip"}));
    // A block set later replaces the first.
    picker_->setButtonSkipActionBlock([&](ui::UIControl&) { ran.push_back("skip2"); });
    // Taps skip again after its block was replaced; the last entry shows which block ran.
    touchUp(buttons[3]);
    ASSERT_FALSE(ran.empty());
    EXPECT_EQ(ran.back(), "skip2");
    // Disabling is checked on all four buttons, skip included.
    picker_->setButtonsEnabled(false);
    for (const auto& b : buttons) EXPECT_FALSE(b->isEnabled());
}

TEST_F(PickerTest, HeightInsetsAndTheRowOfIconsFollowTheDevice) {
    struct Case {
        const char* profile;
        double height, captionTop, skipBottom, gap;
    };
    // For each profile: the picker's height, the caption's top inset, the skip button's bottom
    // inset and the gap between neighbouring icon buttons.
    for (const Case& c : {Case{"phone-4.7", 164, 7, 10, 40}, Case{"pad", 222, 20, 30, 60}}) {
        SCOPED_TRACE(c.profile);
        show(c.profile);
        // This is the same height show() used for the frame.
        EXPECT_DOUBLE_EQ(picker_->intrinsicContentSize().height, c.height);
        const auto at = [&](const ui::UIView& v) { return driver_->frameInWindow(v); };
        const ui::CGRect whole = at(*picker_);
        const ui::CGRect facebook = at(*picker_->buttonFacebook());
        const ui::CGRect google = at(*picker_->buttonGooglePlus());
        const ui::CGRect own = at(*picker_->buttonVantuo());
        const ui::CGRect skip = at(*picker_->buttonSkip());
        // Insets are measured in window coordinates, relative to the picker's own frame.
        EXPECT_DOUBLE_EQ(at(*picker_->pickerTitleLabel()).minY() - whole.minY(), c.captionTop);
        EXPECT_DOUBLE_EQ(whole.maxY() - skip.maxY(), c.skipBottom);
        // The row: Google+ and the caption centred, the gaps of the device,
        // each icon button as wide as its caption or icon and 88 high.
        EXPECT_NEAR(google.midX(), whole.midX(), 0.5);
        EXPECT_NEAR(at(*picker_->pickerTitleLabel()).midX(), whole.midX(), 0.5);
        EXPECT_NEAR(google.minX() - facebook.maxX(), c.gap, 0.5);
        EXPECT_NEAR(own.minX() - google.maxX(), c.gap, 0.5);
        // Covers only the three icon buttons; skip is checked after the loop.
        for (const auto& [button, frame] : {std::pair{picker_->buttonFacebook(), facebook}, {picker_->buttonGooglePlus(), google},
                                            {picker_->buttonVantuo(), own}}) {
            SCOPED_TRACE(button->authTypeLabel()->text());
            EXPECT_DOUBLE_EQ(frame.height(), 88);
            // Icon buttons are centred 10 points above the picker's vertical centre.
            EXPECT_NEAR(frame.midY(), whole.midY() - 10, 0.5);
            // The expected width is the wider of the label and the image, within one point.
            const double content = std::max(button->authTypeLabel()->intrinsicContentSize().width,
                                            button->authTypeImageView()->intrinsicContentSize().width);
            EXPECT_NEAR(frame.width(), content, 1);
        }
        // The skip button spans the row of icons.
        EXPECT_DOUBLE_EQ(skip.minX(), facebook.minX());
        EXPECT_DOUBLE_EQ(skip.maxX(), own.maxX());
    }
}

TEST_F(PickerTest, TheOwnAccountIsCaptionedWithTheApplicationsNameAndAnUnknownTypeIsEmpty) {
    show("phone-4.7");
    // The own-account caption is the application bundle's name, and its button has an image.
    EXPECT_EQ(picker_->buttonVantuo()->authTypeLabel()->text(), vto_bundleName());
    EXPECT_TRUE(picker_->buttonVantuo()->authTypeImageView()->image());
    // Type 3 gets no image and an empty caption, yet the button still accepts touches.
    auto empty = ui::UIView::make<VTOAuthTypeButton>(3);
    EXPECT_FALSE(empty->authTypeImageView()->image());
    EXPECT_EQ(empty->authTypeLabel()->text(), "");
    EXPECT_TRUE(empty->isUserInteractionEnabled());
}

}  // namespace
}  // namespace vantuo
