/*
 * Tests the shared message banner queue. A fixture shows a root view controller in a test window,
 * and `show()` sends error banners into a shared queue whose front is the banner on screen. The
 * tests move time only through `driver->advance`, so each check depends on the order of those
 * advances against the fade-in, stay and fade-out durations. Other tests check the resting place
 * for each position, the button, the height rules, the design for each type, the blur view's
 * toolbar, and reading the design file. PNG snapshots are written only when `VANTUO_UI_SNAPSHOTS`
 * is set.
 */
#include "ui/kit/MessageBanner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "foundation/Bundle.h"
#include "platform/ui/testing/UIHostFixture.h"
#include "ui/kit/UIColor+Radio.h"

using namespace vantuo;

namespace {

using vantuo::MessageBanner;
using vantuo::MessageBannerView;

// Two frames of a 60 Hz display, 2/60 ≈ 0.033 s. It is added to animation durations so the tick
// that ends an animation has surely fired.
constexpr double kTicks = 2.0 / 60;

class MessageBannerTest : public ui::UIHostFixture {
protected:
    // The controller becomes the root and the window is made key before its view is sized to the
    // window's bounds. Banners from `show()` attach to this view, as the first test checks through
    // `superview()`.
    void SetUp() override {
        UIHostFixture::SetUp();
        controller = ui::UIViewController::make();
        host->window().setRootViewController(controller);
        host->window().makeKeyAndVisible();
        controller->view()->setFrame(host->window().bounds());
    }

    // Returns null on an empty queue, otherwise the queue's front, which is the banner currently
    // hosted.
    std::shared_ptr<MessageBannerView> current() const {
        const auto& queue = MessageBanner::sharedMessage().messages();
        return queue.empty() ? nullptr : queue.front();
    }
    // Missing titles become "<nil>", so a `nullopt` title and an empty one stay distinct when
    // compared.
    std::vector<std::string> queuedTitles() const {
        std::vector<std::string> out;
        for (const auto& b : MessageBanner::sharedMessage().messages()) out.push_back(b->title().value_or("<nil>"));
        return out;
    }
    // Every banner from this helper is an error banner with no image, no tap callback and no
    // button. Only the title, subtitle, duration and position vary.
    void show(std::optional<std::string> title, std::optional<std::string> subtitle = std::nullopt,
              double duration = vantuo::MessageBannerDurationAutomatic,
              vantuo::MessageBannerPosition position = vantuo::MessageBannerPositionTop) {
        MessageBanner::showNotificationInViewController(controller, std::move(title), std::move(subtitle), nullptr,
                                                        vantuo::MessageBannerTypeError, duration, {}, std::nullopt,
                                                        {}, position, true);
    }
    // Does nothing unless the environment names a folder, so no test result depends on snapshots.
    static void snapshot(const ui::UIView& view, const std::string& name) {
        const char* folder = std::getenv("VANTUO_UI_SNAPSHOTS");
        if (folder) ui::snapshotToPNG(view, std::filesystem::path(folder) / (name + ".png"));
    }

    ui::UIViewControllerPtr controller;
};

// A title and subtitle pair already queued is dropped (the second "First"). A different subtitle
// still counts as new (both "Second"), and a missing title and an empty title are both kept.
TEST_F(MessageBannerTest, OneAtATimeInOrderWithoutRepeats) {
    show("First");
    show("First");
    show("Second", "details");
    show("Second", "other details");
    show(std::nullopt);
    show("");
    EXPECT_EQ(queuedTitles(), (std::vector<std::string>{"First", "Second", "Second", "<nil>", ""}));
    EXPECT_TRUE(MessageBanner::isNotificationActive());

    auto first = current();
    ASSERT_EQ(first->superview(), controller->view().get());
    // The automatic stay is expected to be 1.8 s plus 0.04 s per point of height. For example, a
    // 60-point banner stays 1.8 + 2.4 = 4.2 s.
    const double stay = 1.8 + 0.04 * first->bounds().height();
    EXPECT_DOUBLE_EQ(first->duration(), stay);
    EXPECT_EQ(driver->findByText("Second"), nullptr);

    // Stopping 0.01 s short keeps the banner at the front and fully shown. The next 0.02 s crosses
    // the end, so it has begun to leave.
    driver->advance(stay - 0.01);
    EXPECT_EQ(current(), first);
    EXPECT_TRUE(first->messageIsFullyDisplayed());
    driver->advance(0.02);
    EXPECT_FALSE(first->messageIsFullyDisplayed());
    // Animations move on the display's 60 Hz ticks: allow one or two.
    driver->advance(MessageBanner::kFadeOutDuration + kTicks);
    EXPECT_EQ(first->superview(), nullptr);
    // The next one starts at once; the first may come again now.
    ASSERT_TRUE(current());
    EXPECT_EQ(current()->title(), "Second");
    EXPECT_EQ(current()->superview(), controller->view().get());
    // "First" is accepted again only because the earlier one has left the queue.
    show("First");
    EXPECT_EQ(queuedTitles().back(), "First");
}

// The default host is held weakly: once the only strong reference to `other` is reset, the getter
// falls back to the window's root controller.
TEST_F(MessageBannerTest, TheDefaultHostIsHeldWeaklyAndFallsBackToTheRoot) {
    EXPECT_EQ(MessageBanner::defaultViewController(), controller);
    auto other = ui::UIViewController::make();
    MessageBanner::setDefaultViewController(other);
    EXPECT_EQ(MessageBanner::defaultViewController(), other);
    other.reset();
    EXPECT_EQ(MessageBanner::defaultViewController(), controller);
    // The short form uses the default controller and the top position.
    MessageBanner::showNotificationWithTitle("Short form", vantuo::MessageBannerTypeSuccess);
    ASSERT_TRUE(current());
    EXPECT_EQ(current()->viewController(), controller);
    EXPECT_EQ(current()->messagePosition(), vantuo::MessageBannerPositionTop);
}

TEST_F(MessageBannerTest, SlidesInWithASpringAndRestsByPosition) {
    struct Case {
        vantuo::MessageBannerPosition position;
        // `restingTop` for positions whose top edge rests at a fixed offset.
        double restingTop;  // < 0: the bottom edge rests at the host's bottom
    };
    // Position 9 is no named value; it is expected to behave like the top position.
    const Case cases[] = {
        {vantuo::MessageBannerPositionTop, 20},
        {vantuo::MessageBannerPositionNavBarOverlay, 0},
        {vantuo::MessageBannerPositionBottom, -1},
        {vantuo::MessageBannerPositionTopFlat, 20},
        {vantuo::MessageBannerPositionTopFlatNoStatusBarOffset, 0},
        {static_cast<vantuo::MessageBannerPosition>(9), 20},
    };
    const double hostHeight = controller->view()->bounds().height();
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<long>(c.position));
        show("Where", std::nullopt, 5, c.position);
        auto banner = current();
        ASSERT_TRUE(banner);
        const double h = banner->bounds().height();
        // Before sliding in, a banner sits just off screen: below the host's bottom edge for the
        // bottom position, above the top edge for every other position.
        if (c.restingTop < 0) EXPECT_DOUBLE_EQ(banner->frame().minY(), hostHeight);
        else EXPECT_DOUBLE_EQ(banner->frame().maxY(), 0);
        // The nav bar overlay gets 25 points of padding and every other position gets 15.
        EXPECT_DOUBLE_EQ(banner->padding(), c.position == vantuo::MessageBannerPositionNavBarOverlay ? 25 : 15);

        driver->advance(MessageBanner::kFadeInDuration + kTicks);
        EXPECT_TRUE(banner->messageIsFullyDisplayed());
        // For the bottom position the banner rests flush with the host's bottom; a host 568 high
        // and a banner 80 high give 488.
        const double top = c.restingTop < 0 ? hostHeight - h : c.restingTop;
        EXPECT_NEAR(banner->frame().minY(), top, 0.01);

        // The duration of 5 s, added after the fade-in, must end both the stay and the fade-out,
        // so the queue is empty before the next case starts.
        driver->advance(5);
        EXPECT_EQ(banner->superview(), nullptr);
        EXPECT_FALSE(MessageBanner::isNotificationActive());
    }
}

TEST_F(MessageBannerTest, AnEndlessBannerWaitsForTheUser) {
    // An endless banner holds the front of the queue until it is dismissed, so "Next" waits behind
    // it.
    show("Stays", std::nullopt, vantuo::MessageBannerDurationEndless);
    show("Next");
    driver->advance(60);
    ASSERT_EQ(current()->title(), "Stays");
    auto banner = current();
    // A swipe up dismisses the endless banner, and the queued one takes its place within the
    // following second.
    driver->swipe(*banner, ui::SwipeDirection::Up);
    driver->advance(1);
    EXPECT_EQ(banner->superview(), nullptr);
    ASSERT_TRUE(current());
    EXPECT_EQ(current()->title(), "Next");

    // A second dismissal while it slides out takes nothing else with it.
    show("Third");
    // `current()` is still "Next" here, with "Third" queued behind it. The two `fadeMeOut` calls
    // must remove "Next" only once, leaving "Third" alone in the queue.
    auto next = current();
    driver->advance(0.5);
    next->fadeMeOut();
    next->fadeMeOut();
    driver->advance(0.35);
    EXPECT_EQ(queuedTitles(), (std::vector<std::string>{"Third"}));
}

// The banner's host view leaves the window while the endless banner shows. The banner is expected
// to leave as well, so the queue moves on to "After".
TEST_F(MessageBannerTest, AnEndlessBannerWhoseScreenClosesLeaves) {
    auto other = ui::UIViewController::make();
    other->view()->setFrame(host->window().bounds());
    host->window().addSubview(other->view());
    MessageBanner::showNotificationInViewController(other, "Closed", std::nullopt, vantuo::MessageBannerTypeMessage,
                                                    vantuo::MessageBannerDurationEndless);
    show("After");
    driver->advance(1);
    other->view()->removeFromSuperview();
    driver->advance(1);
    ASSERT_TRUE(current());
    EXPECT_EQ(current()->title(), "After");
}

TEST_F(MessageBannerTest, TheButtonCallsOnlyItsCallbackThenDismisses) {
    int taps = 0, buttons = 0;
    // Passes a tap callback and a button callback, counted separately, to show which of the two a
    // button tap reaches.
    MessageBanner::showNotificationInViewController(
        controller, "Update", "A new version is ready", nullptr, vantuo::MessageBannerTypeSuccess,
        vantuo::MessageBannerDurationEndless, [&] { ++taps; }, "Install", [&] { ++buttons; },
        vantuo::MessageBannerPositionTop, true);
    driver->advance(0.5);
    auto banner = current();
    ASSERT_TRUE(banner->button());
    // The labels end where the button's room begins; the button is centred.
    EXPECT_DOUBLE_EQ(banner->textSpaceRight(), banner->button()->bounds().width() + 15);
    // The title label must end before the strip reserved at the right for the button.
    EXPECT_LE(banner->titleLabel()->frame().maxX(), banner->bounds().width() - banner->textSpaceRight());
    EXPECT_NEAR(banner->button()->frame().midY(), banner->bounds().height() / 2, 0.5);
    snapshot(*banner, "banner-button");
    // The whole-window snapshot is also gated by the environment variable.
    if (const char* folder = std::getenv("VANTUO_UI_SNAPSHOTS"))
        driver->snapshot(std::filesystem::path(folder) / "banner-in-window.png");

    // Tapping the button is expected to run only the button's callback and then dismiss the banner
    // within 0.5 s.
    driver->tap(*banner->button());
    driver->advance(0.5);
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(banner->superview(), nullptr);
}

TEST_F(MessageBannerTest, HeightFollowsTheTextsAndTheIcon) {
    auto make = [&](std::optional<std::string> subtitle, ui::UIImagePtr image) {
        // Builds the banner directly, without the queue, with duration 0 and the top flat
        // position, so only layout is tested.
        return MessageBannerView::initWithTitle("Connection lost", std::move(subtitle), std::move(image),
                                                vantuo::MessageBannerTypeError, 0, controller, {}, std::nullopt, {},
                                                vantuo::MessageBannerPositionTopFlat, true);
    };
    // Without a subtitle (an empty one adds no label) the height ends at the title.
    auto plainIcon = ui::UIImage::imageWithColor(*ui::UIColor::whiteColor(), {10, 10});
    auto oneLine = make("", plainIcon);
    EXPECT_FALSE(oneLine->contentLabel());
    const double titleHeight = oneLine->titleLabel()->bounds().height();
    // The 15-point padding sits above and below the title.
    EXPECT_DOUBLE_EQ(oneLine->bounds().height(), 15 + titleHeight + 15);
    // The icon is centred on the rounded half of the height; a 45.5-point banner gives 23.
    EXPECT_DOUBLE_EQ(oneLine->iconImageView()->center().y, std::round(oneLine->bounds().height() / 2));
    // Four paddings plus the 10-point icon width give 70.
    EXPECT_DOUBLE_EQ(oneLine->textSpaceLeft(), 4 * 15 + 10);

    // A three-line subtitle grows the banner by its lines.
    auto threeLines = make("We could not reach the station. Check your connection, then try again in a "
                           "moment; the list will refresh by itself when the network is back.",
                           plainIcon);
    ASSERT_TRUE(threeLines->contentLabel());
    const auto& sub = threeLines->contentLabel()->frame();
    // The subtitle starts 5 points below the title.
    EXPECT_DOUBLE_EQ(sub.minY(), threeLines->titleLabel()->frame().maxY() + 5);
    // The height of one title line, measured from a one-character title.
    const double lineHeight = make("x", plainIcon)->titleLabel()->bounds().height();
    // The long subtitle must be taller than two and a half title lines scaled by 13/15, which a
    // single line cannot reach.
    EXPECT_GT(sub.height(), 2.5 * lineHeight * 13 / 15);
    EXPECT_DOUBLE_EQ(threeLines->bounds().height(), sub.maxY() + 15);

    // The design's icon (24 points) is taller than one line: 2P + icon.
    auto withDesignIcon = make(std::nullopt, nullptr);
    ASSERT_TRUE(withDesignIcon->iconImageView());
    EXPECT_DOUBLE_EQ(withDesignIcon->bounds().height(),
                     std::max(15 + titleHeight + 15, 15 + 15 + withDesignIcon->iconImageView()->bounds().height()));
}

TEST_F(MessageBannerTest, EachTypeTakesItsDesign) {
    const char* names[] = {"message", "warning", "error", "success"};
    // Type values 0 to 3 are expected to match the names in order; each name also picks the type's
    // section of the design.
    for (long type = 0; type < 4; ++type) {
        auto banner = MessageBannerView::initWithTitle(
            std::string("A ") + names[type] + " banner", "With a subtitle under the title", nullptr,
            static_cast<vantuo::MessageBannerType>(type), 0, controller, {}, std::nullopt, {},
            vantuo::MessageBannerPositionTopFlat, true);
        SCOPED_TRACE(names[type]);
        EXPECT_TRUE(banner->iconImageView());
        const auto& section = MessageBannerView::notificationDesign()[names[type]];
        auto tint = banner->backgroundBlurView()->blurTintColor();
        ASSERT_TRUE(tint);
        // The section's "#RRGGBB" text, without its '#', is read as base 16 and compared with the
        // packed 24-bit tint.
        EXPECT_EQ(vantuo::hexValue(*tint), std::stoul(section["backgroundColor"].get<std::string>().substr(1), nullptr, 16));
        EXPECT_EQ(banner->titleLabel()->font()->fontName(), "RadioSans-Bold");
        // The banner is placed in the window and one frame is rendered, so the snapshot has drawn
        // content; it is removed again before the next type.
        banner->setFrame({0, 100, banner->bounds().width(), banner->bounds().height()});
        host->window().addSubview(banner);
        host->renderFrame();
        snapshot(*banner, std::string("banner-") + names[type]);
        banner->removeFromSuperview();
    }
    // An unknown type has no design: no icon, a black tint.
    auto plain = MessageBannerView::initWithTitle("Plain", std::nullopt, nullptr,
                                                  static_cast<vantuo::MessageBannerType>(7), 0, controller, {},
                                                  std::nullopt, {}, vantuo::MessageBannerPositionTop, true);
    // Type 7 is beyond the four designed types.
    EXPECT_FALSE(plain->iconImageView());
    EXPECT_EQ(vantuo::hexValue(*plain->backgroundBlurView()->blurTintColor()), 0u);
}

// The blur view has no tint until one is set. Its toolbar is expected to be a subview with a zero
// frame and interaction off. The same object must come back on every call, and it must take the
// view's frame once that is set.
TEST(MessageBannerBlurViewTest, TheToolbarComesOnFirstUseAndFollowsTheView) {
    auto blur = ui::UIView::make<vantuo::MessageBannerBlurView>();
    EXPECT_FALSE(blur->blurTintColor());
    const auto& toolbar = blur->toolbar();
    ASSERT_TRUE(toolbar);
    EXPECT_EQ(toolbar->superview(), blur.get());
    EXPECT_EQ(toolbar->frame(), ui::CGRectZero);
    EXPECT_FALSE(toolbar->isUserInteractionEnabled());
    blur->setBlurTintColor(ui::UIColor::redColor());
    EXPECT_TRUE(ui::sameColor(blur->blurTintColor(), ui::UIColor::redColor()));
    EXPECT_EQ(&blur->toolbar(), &toolbar);
    blur->setFrame({0, 0, 320, 64});
    EXPECT_EQ(toolbar->frame(), (ui::CGRect{0, 0, 320, 64}));
}

// A missing file, truncated JSON and a top-level array each make the reader return an empty
// result, rather than a partial design.
TEST_F(MessageBannerTest, AMissingOrBrokenDesignFileFallsBackToTheBuiltInDesign) {
    vantuo::test::TempDir dir;
    EXPECT_FALSE(MessageBannerView::readNotificationDesign(dir.path() / "none.json"));
    std::ofstream(dir.path() / "broken.json") << "{\"error\": {\"backgroundColor\": ";
    EXPECT_FALSE(MessageBannerView::readNotificationDesign(dir.path() / "broken.json"));
    std::ofstream(dir.path() / "list.json") << "[1, 2]";
    EXPECT_FALSE(MessageBannerView::readNotificationDesign(dir.path() / "list.json"));
    // The shipped file and the built-in design agree on every type.
    auto shipped = MessageBannerView::readNotificationDesign(ns::Bundle::main().resourcePath() /
                                                             vantuo::kMessageNotificationDesignFile);
    ASSERT_TRUE(shipped);
    // Only the background colours are compared, for the four named types.
    for (const char* type : {"message", "warning", "error", "success"})
        EXPECT_EQ((*shipped)[type]["backgroundColor"], MessageBannerView::builtInNotificationDesign()[type]["backgroundColor"]);
}

}  // namespace
