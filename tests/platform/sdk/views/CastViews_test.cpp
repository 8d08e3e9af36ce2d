/*
 * Tests for the cast button, the device chooser and the expanded controls, driven through the
 * window's driver. Receivers are either scripted in-process or injected straight into the
 * discovery manager. The button tests check icon style, accessibility value and sampled pixels
 * across the session lifecycle. The chooser tests cover ordering, layout, scrolling on several
 * screens and each way of closing; the controls tests cover play, pause, stop and a lost session.
 * The style tests compare the dialogs' colours with and without a shared style. Each test gets a
 * fresh window and context from the fixture, and CastStyleTest also resets the shared style when
 * it finishes.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "CastViewsFixture.h"
#include "foundation/RunLoop.h"
#include "ui/controls/UIButton.h"
#include "ui/core/UIScrollView.h"

namespace {

using sdk::CastDeviceChooser;
using sdk::CastExpandedControls;
using sdk::CastIconStyle;

// Adds pixel sampling at the middle of the button and short access to the context's session
// manager.
class CastButtonTest : public sdk::test::CastViewsFixture {
protected:
    // The middle of the icon: filled only while connected.
    ui::Renderer::Pixel middle() { return driver->pixelAt({300 + 12, 40 + 12}); }
    sdk::CastSessionManager& manager() { return context->sessionManager(); }
};

TEST_F(CastButtonTest, TheIconFollowsTheCastState) {
    EXPECT_EQ(button->iconStyle(), CastIconStyle::Outline);
    // The value is "No devices" until a receiver appears, then "Not connected".
    EXPECT_EQ(button->accessibilityValue(), "No devices");
    sdk::ScriptedCastReceiver receiver("Kitchen");
    receiver.appear();
    EXPECT_EQ(button->accessibilityValue(), "Not connected");
    // The button sits at (300, 40), so the middle sample is the point (312, 52); it is kept so the
    // final check can compare against it after the session ends.
    const auto outlineMiddle = middle();
    EXPECT_LT(outlineMiddle.r, 60) << "the outline leaves the screen's inside empty";
    // The top edge of the screen is drawn in the tint.
    EXPECT_GT(driver->pixelAt({300 + 12, 40 + 4}).r, 200);

    // Connecting: the waves light up one after another on the clock.
    auto session = std::make_shared<sdk::CastSession>(receiver.device(), nullptr);
    // The session lifecycle is driven by calling the manager's callbacks directly, with no
    // connection behind the session.
    manager().sessionWillStart(session);
    EXPECT_EQ(button->iconStyle(), CastIconStyle::Connecting);
    EXPECT_EQ(button->accessibilityValue(), "Connecting");
    std::vector<int> phases{button->connectingPhase()};
    for (int i = 0; i < 3; ++i) {
        driver->advance(sdk::CastButton::kConnectingStep);
        phases.push_back(button->connectingPhase());
    }
    // The phase starts at 1 and each kConnectingStep moves it on: 1, 2, 3, then back to 1.
    EXPECT_EQ(phases, (std::vector<int>{1, 2, 3, 1}));
    // Out of the window it does not animate.
    button->removeFromSuperview();
    // Three steps pass while the button is detached, yet the phase stays 1.
    driver->advance(sdk::CastButton::kConnectingStep * 3);
    EXPECT_EQ(button->connectingPhase(), 1);
    // A negative nextTimerDue means the run loop has no timer pending.
    EXPECT_LT(ns::RunLoop::main().nextTimerDue(), 0) << "no timer runs for a button outside the window";
    root->view()->addSubview(button);
    driver->advance(sdk::CastButton::kConnectingStep);
    // Once reattached, the animation resumes: one step takes the phase from 1 to 2.
    EXPECT_EQ(button->connectingPhase(), 2);

    manager().sessionDidStart(session);
    EXPECT_EQ(button->iconStyle(), CastIconStyle::Connected);
    EXPECT_EQ(button->accessibilityValue(), "Connected to Kitchen");
    EXPECT_GT(middle().r, 200) << "connected: the screen is filled";
    snapshot("cast-button-connected");
    manager().sessionWillEnd(session);
    // Ending with no error brings back the outline, and the middle pixel must match the earlier
    // sample exactly.
    manager().sessionDidEnd(session, std::nullopt);
    EXPECT_EQ(button->iconStyle(), CastIconStyle::Outline);
    EXPECT_EQ(middle(), outlineMiddle);
}

TEST_F(CastButtonTest, WithoutReceiversTheChooserSaysSoAndCancelCloses) {
    tapButton();
    auto chooser = presented<CastDeviceChooser>();
    ASSERT_TRUE(chooser);
    const auto texts = driver->visibleTexts();
    // The title, the no-devices line and its hint must all be on screen.
    for (const char* text : {CastDeviceChooser::kTitle, CastDeviceChooser::kNoDevices, CastDeviceChooser::kNoDevicesHint})
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
    EXPECT_TRUE(chooser->rows().empty());
    snapshot("cast-chooser-empty");

    // A receiver that shows up while the chooser is open is listed at once.
    sdk::ScriptedCastReceiver receiver("Bedroom");
    receiver.appear();
    // After 0.1 s the new receiver has a row and the no-devices line is gone.
    driver->advance(0.1);
    ASSERT_EQ(chooser->rows().size(), 1u);
    EXPECT_FALSE(driver->findByText(CastDeviceChooser::kNoDevices));

    driver->tap(*driver->findByText("Cancel"));
    driver->advance(0.4);
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(CastButtonTest, EscapeClosesTheChooser) {
    tapButton();
    ASSERT_TRUE(presented<CastDeviceChooser>());
    EXPECT_TRUE(driver->pressKey(ui::UIKey::Escape));
    driver->advance(0.4);
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(CastButtonTest, TheChooserListsReceiversByNameAndTheConnectedButtonOpensTheControls) {
    // The devices are injected straight into the discovery manager; the non-ASCII name checks that
    // the expected order puts "Küche" between "Attic" and "Living Room".
    for (const char* name : {"Living Room", "Attic", "Küche"}) {
        sdk::CastDevice device;
        device.deviceID = name;
        device.friendlyName = name;
        device.modelName = "Speaker";
        device.host = "10.0.0.9";
        context->discoveryManager().deviceFound(device);
    }
    tapButton();
    auto chooser = presented<CastDeviceChooser>();
    ASSERT_TRUE(chooser);
    std::vector<std::string> names;
    for (auto& row : chooser->rows()) names.push_back(row->device().friendlyName);
    EXPECT_EQ(names, (std::vector<std::string>{"Attic", "Küche", "Living Room"}));
    // Each row sits inside the panel, one under the other.
    const auto panel = chooser->panelFrame();
    // Starting at 0, each row's top must be at or below the previous row's bottom, and its bottom
    // must stay within the panel.
    double lastBottom = 0;
    for (auto& row : chooser->rows()) {
        const auto frame = driver->frameInWindow(*row);
        EXPECT_GE(frame.minY(), lastBottom);
        EXPECT_LE(frame.maxY(), panel.maxY());
        lastBottom = frame.maxY();
    }
    snapshot("cast-chooser");
    driver->tap(*driver->findByText("Cancel"));
    driver->advance(0.4);

    // Connected and playing: the button opens the expanded controls.
    sdk::ScriptedCastReceiver receiver("Living Room");
    // connect() gives a connected session; loading one queue item makes the receiver report
    // playing.
    auto client = receiver.connect()->remoteMediaClient();
    sdk::CastMediaMetadata metadata(sdk::CastMediaMetadataTypeMusicTrack);
    metadata.setString("Vantuo Demo Radio", sdk::kCastMetadataKeyTitle);
    sdk::CastMediaInformation media;
    media.contentID = "http://127.0.0.1/demo";
    media.metadata = metadata;
    client->queueLoadItems({sdk::CastMediaQueueItem{media, true}}, 0, 0, sdk::CastMediaRepeatModeOff, {});
    // While connected, the button presents the expanded controls instead of the chooser.
    tapButton();
    auto controls = presented<CastExpandedControls>();
    ASSERT_TRUE(controls);
    EXPECT_EQ(controls->receiverText(), "Living Room");
    EXPECT_EQ(controls->titleText(), "Vantuo Demo Radio");
    EXPECT_EQ(controls->stateText(), "Playing");
    snapshot("cast-controls");

    driver->tap(*controls->playPauseButton());
    // Each tap on the round button reaches the receiver once and flips the state text: pause
    // first, then play.
    EXPECT_EQ(receiver.pauseCount(), 1);
    EXPECT_EQ(controls->stateText(), "Paused");
    driver->tap(*controls->playPauseButton());
    EXPECT_EQ(receiver.playCount(), 1);
    EXPECT_EQ(controls->stateText(), "Playing");

    // Stop casting ends the session; the controls go and the button is
    // back to its outline.
    driver->tap(*controls->stopButton());
    driver->advance(0.4);
    // The receiver no longer holds a session once Stop casting has run.
    EXPECT_FALSE(receiver.session());
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(button->iconStyle(), CastIconStyle::Outline);
}

// The same button tests on the pad screen, chosen through the screen() override.
class CastButtonPadTest : public CastButtonTest {
protected:
    ui::Screen screen() const override { return *ui::Screen::named("pad"); }
};

// The chooser with more receivers than the screen holds, on each screen.
class CastChooserScrolling : public CastButtonTest, public testing::WithParamInterface<const char*> {
protected:
    // The test parameter names the screen that the window is built for.
    ui::Screen screen() const override { return *ui::Screen::named(GetParam()); }
};

TEST_P(CastChooserScrolling, EveryReceiverCanBeReachedAndChosen) {
    // A port that takes connections and never answers them: choosing a
    // receiver there stays connecting, which is all this test looks at.
    const int mute = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zero-initialised address leaves the port at 0, so bind picks a free loopback port;
    // getsockname then reads that port back into `address`.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(mute, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(mute, 4), 0);
    ASSERT_EQ(::getsockname(mute, reinterpret_cast<sockaddr*>(&address), &length), 0);
    for (int i = 1; i <= 20; ++i) {
        sdk::CastDevice device;
        // Numbers below 10 get a leading zero ("Receiver 01" … "Receiver 20"), so the name order
        // matches the numeric order and the last row is Receiver 20.
        device.friendlyName = (i < 10 ? "Receiver 0" : "Receiver ") + std::to_string(i);
        device.deviceID = device.friendlyName;
        device.modelName = "Speaker";
        device.host = "127.0.0.1";
        device.port = ntohs(address.sin_port);
        context->discoveryManager().deviceFound(device);
    }
    tapButton();
    auto chooser = presented<CastDeviceChooser>();
    ASSERT_TRUE(chooser);
    ASSERT_EQ(chooser->rows().size(), 20u);
    // The title and Cancel stay on the screen; the last row waits below.
    EXPECT_TRUE(driver->isWhollyInView(*driver->findByText(CastDeviceChooser::kTitle)));
    EXPECT_TRUE(driver->isWhollyInView(*driver->findByText("Cancel")));
    auto last = chooser->rows().back();
    // With 20 rows, the last one starts out below the visible area on every screen tested.
    EXPECT_FALSE(driver->isWhollyInView(*last));

    // The listener drags the list up until the last row shows.
    auto* list = chooser->list();
    ASSERT_TRUE(list);
    const auto area = driver->frameInWindow(*list);
    // At most 10 drags, each from 10 pt above the bottom of the list to 10 pt below its top, with
    // 1 s after each to let the scrolling settle.
    for (int drags = 0; drags < 10 && !driver->isWhollyInView(*last); ++drags) {
        driver->pan({area.midX(), area.maxY() - 10}, {area.midX(), area.minY() + 10}, 0.3, 10, 0.2);
        driver->advance(1);
    }
    ASSERT_TRUE(driver->isWhollyInView(*last));
    EXPECT_TRUE(driver->isWhollyInView(*driver->findByText(CastDeviceChooser::kTitle)));
    EXPECT_TRUE(driver->isWhollyInView(*driver->findByText("Cancel")));
    snapshot(std::string("cast-chooser-many-") + GetParam());
    driver->tap(*last);
    // Tapping creates the current session at once; since the mute listener never replies, it stays
    // connecting.
    ASSERT_TRUE(manager().currentSession());
    EXPECT_EQ(manager().currentSession()->deviceName(), "Receiver 20");
    EXPECT_TRUE(last->isConnecting());
    // Cancel still closes the chooser while a receiver is connecting.
    driver->tap(*driver->findByText("Cancel"));
    driver->advance(0.4);
    EXPECT_FALSE(root->presentedViewController());
    ::close(mute);
}

// A phone screen and the pad in both orientations.
INSTANTIATE_TEST_SUITE_P(Screens, CastChooserScrolling, testing::Values("phone-4.7", "pad", "pad-landscape"));

TEST_F(CastButtonTest, ControlsThatLoseTheirSessionSayWhyAndStay) {
    sdk::ScriptedCastReceiver receiver("Living Room");
    receiver.connect();
    tapButton();
    auto controls = presented<CastExpandedControls>();
    ASSERT_TRUE(controls);
    // The receiver drops the session with a timeout error whose text must reach the controls.
    receiver.disconnect(ns::Error(sdk::kCastErrorDomain, sdk::CastErrorCodeTimeout, "Living Room stopped answering"));
    driver->advance(0.4);
    // An unexpected loss keeps the controls presented, showing the error and hiding Stop casting;
    // only Close dismisses them.
    ASSERT_EQ(root->presentedViewController(), controls);
    EXPECT_NE(controls->failureText().find("Living Room stopped answering"), std::string::npos) << controls->failureText();
    EXPECT_TRUE(driver->isVisible(*driver->findByText(controls->failureText())));
    EXPECT_FALSE(driver->isVisible(*controls->stopButton()));
    snapshot("cast-controls-failed");
    driver->tap(*driver->findByText("Close"));
    driver->advance(0.4);
    EXPECT_FALSE(root->presentedViewController());

    // Stopping on purpose closes them at once.
    receiver.connect();
    tapButton();
    ASSERT_TRUE(presented<CastExpandedControls>());
    driver->tap(*presented<CastExpandedControls>()->stopButton());
    driver->advance(0.4);
    EXPECT_FALSE(root->presentedViewController());
}

// On the pad, the chooser is centred horizontally, has the fixed dialog width and starts below the
// top quarter of the window; a tap near the bottom-left corner, outside the panel, dismisses it.
TEST_F(CastButtonPadTest, OnThePadTheDialogsStandInTheMiddle) {
    sdk::ScriptedCastReceiver receiver("Living Room");
    receiver.appear();
    tapButton();
    auto chooser = presented<CastDeviceChooser>();
    ASSERT_TRUE(chooser);
    EXPECT_TRUE(chooser->isCentered());
    const auto panel = chooser->panelFrame();
    const auto window = host->window().bounds();
    EXPECT_NEAR(panel.midX(), window.midX(), 1);
    EXPECT_DOUBLE_EQ(panel.width(), sdk::CastDialog::kPadWidth);
    EXPECT_GT(panel.minY(), window.height() / 4);
    snapshot("cast-chooser-pad");
    // A tap beside the dialog closes it.
    driver->tap({20, window.height() - 20});
    driver->advance(0.4);
    EXPECT_FALSE(root->presentedViewController());
}

}  // namespace

namespace {

using sdk::CastUIStyle;

// Resets the shared style on teardown so a style set by one test cannot leak into the next.
class CastStyleTest : public sdk::test::CastViewsFixture {
protected:
    void TearDown() override {
        CastUIStyle::resetForTesting();
        CastViewsFixture::TearDown();
    }
    // Pixels of the frame within `box` that `matches`, a point apart.
    int pixelsIn(const ui::CGRect& box, const std::function<bool(const ui::Renderer::Pixel&)>& matches) {
        // Samples one pixel per point across `box`, row by row, and counts those that `matches`
        // accepts.
        int count = 0;
        for (double y = box.minY(); y < box.maxY(); y += 1)
            for (double x = box.minX(); x < box.maxX(); x += 1)
                if (matches(driver->pixelAt({x, y}))) ++count;
        return count;
    }
    // The green check needs g to exceed both r and b by more than 60: the style's (67, 198, 30)
    // passes, since 198 is above 127 and above 90. The blue check needs b above r by more than 60
    // and above g by more than 30.
    static bool green(const ui::Renderer::Pixel& p) { return p.g > p.r + 60 && p.g > p.b + 60; }
    static bool blue(const ui::Renderer::Pixel& p) { return p.b > p.r + 60 && p.b > p.g + 30; }
};

// The dialogs in the style the application sets at launch (its background,
// its buttons' text colour and its icons' tint), and in their own neutral
// look without one.
TEST_F(CastStyleTest, TheDialogsDrawTheStylesColours) {
    // The unstyled pass runs first; each pass resets the style, so the styled settings apply only
    // to the second pass.
    for (const bool styled : {false, true}) {
        SCOPED_TRACE(styled ? "styled" : "own look");
        CastUIStyle::resetForTesting();
        if (styled) {
            auto& control = CastUIStyle::sharedInstance().castViews().deviceControl();
            control.setBackgroundColor(ui::UIColor::colorWithWhite(200 / 255.0, 1));
            control.setButtonTextColor(ui::UIColor::colorWithRGBA(67 / 255.0, 198 / 255.0, 30 / 255.0, 1));
            control.setButtonTextFont(ui::UIFont::systemFontOfSize(15));
            control.setIconTintColor(ui::UIColor::colorWithRGBA(67 / 255.0, 198 / 255.0, 30 / 255.0, 1));
        }
        sdk::ScriptedCastReceiver receiver("Kitchen");
        receiver.appear();
        tapButton();
        auto chooser = presented<CastDeviceChooser>();
        ASSERT_TRUE(chooser);
        const auto panel = chooser->panelFrame();
        // The background is sampled 6 pt inside the panel's top-right corner: 200 with the style's
        // grey, 250 in the dialog's own look, within 1.
        EXPECT_NEAR(driver->pixelAt({panel.maxX() - 6, panel.minY() + 6}).r, styled ? 200 : 250, 1) << "the background";
        ASSERT_EQ(chooser->rows().size(), 1u);
        const auto row = driver->frameInWindow(*chooser->rows()[0]);
        // A 24 pt square 16 pt in from the row's left edge, centred vertically, where the
        // receiver's icon is drawn.
        const ui::CGRect icon{row.minX() + 16, row.midY() - 12, 24, 24};
        EXPECT_EQ(pixelsIn(icon, green) > 0, styled) << "the receiver's icon";
        const auto cancel = driver->frameInWindow(*driver->findByText("Cancel"));
        EXPECT_EQ(pixelsIn(cancel, green) > 0, styled) << "Cancel";
        // In its own look, Cancel is drawn in blue rather than green.
        EXPECT_EQ(pixelsIn(cancel, blue) > 0, !styled) << "Cancel";
        snapshot(styled ? "cast-chooser-styled" : "cast-chooser-own");
        driver->tap(*driver->findByText("Cancel"));
        driver->advance(0.4);

        auto client = receiver.connect()->remoteMediaClient();
        client->queueLoadItems({sdk::CastMediaQueueItem{{"http://127.0.0.1/demo"}, true}}, 0, 0,
                               sdk::CastMediaRepeatModeOff, {});
        tapButton();
        auto controls = presented<CastExpandedControls>();
        ASSERT_TRUE(controls);
        const auto round = driver->frameInWindow(*controls->playPauseButton());
        // Sampled 6 pt above the bottom of the round play button, on its tinted edge.
        const auto edge = driver->pixelAt({round.midX(), round.maxY() - 6});
        EXPECT_EQ(green(edge), styled) << "the play button";
        EXPECT_EQ(blue(edge), !styled) << "the play button";
        EXPECT_EQ(pixelsIn(driver->frameInWindow(*controls->stopButton()), green) > 0, styled) << "Stop casting";
        EXPECT_EQ(pixelsIn(driver->frameInWindow(*driver->findByText("Close")), green) > 0, styled) << "Close";
        snapshot(styled ? "cast-controls-styled" : "cast-controls-own");
        driver->tap(*driver->findByText("Close"));
        driver->advance(0.4);
        // The receiver disconnects so that the next pass starts with nothing connected and the
        // button opens the chooser again.
        receiver.disconnect();
    }
}

}  // namespace
