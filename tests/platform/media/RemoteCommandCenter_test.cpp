/*
 * Tests the shared remote command center and now-playing info center. Button subtypes fire their
 * commands whether or not events are being received, and reach the application's receiver only
 * between begin and end. Disabled commands and commands with no target report failure. Now-playing
 * information is stored until it is replaced or cleared. The fixture resets both singletons around
 * each test so that targets and receivers never carry over.
 */
#include "media/RemoteCommandCenter.h"

#include <gtest/gtest.h>

#include <vector>

#include "media/NowPlayingInfoCenter.h"

namespace {

class MediaTest : public ::testing::Test {
protected:
    void SetUp() override {
        media::RemoteCommandCenter::resetForTesting();
        media::NowPlayingInfoCenter::resetForTesting();
    }
    // Resetting again after the test leaves no target or receiver installed for the next test.
    void TearDown() override { SetUp(); }
};

TEST_F(MediaTest, ButtonPressesFireTheirCommandAndReachTheApplicationOnlyWhileReceiving) {
    auto& center = media::RemoteCommandCenter::sharedCommandCenter();
    std::vector<int> events;
    int toggles = 0;
    center.togglePlayPauseCommand().addTarget([&] {
        ++toggles;
        return media::RemoteCommandHandlerStatus::Success;
    });
    center.setEventReceiver([&](const media::RemoteControlEvent& e) {
        EXPECT_EQ(e.type, media::EventType::RemoteControl);
        events.push_back(e.subtype);
    });

    // This returns false because receiving has not begun, yet the toggle target still ran.
    EXPECT_FALSE(center.sendEvent(media::UIEventSubtypeRemoteControlTogglePlayPause));
    EXPECT_EQ(toggles, 1) << "commands work without the event switch";
    center.beginReceivingRemoteControlEvents();
    // The count of two toggles below relies on one of these subtypes being the toggle subtype.
    for (int subtype = 100; subtype <= 105; ++subtype) EXPECT_TRUE(center.sendEvent(subtype));
    EXPECT_EQ(events, (std::vector<int>{100, 101, 102, 103, 104, 105}));
    EXPECT_EQ(toggles, 2);
    center.endReceivingRemoteControlEvents();
    EXPECT_FALSE(center.sendEvent(media::UIEventSubtypeRemoteControlPlay));
    // Subtype 99 has no command.
    EXPECT_EQ(center.commandForSubtype(99), nullptr);
}

TEST_F(MediaTest, DisabledOrTargetlessCommandsDoNothing) {
    auto& command = media::RemoteCommandCenter::sharedCommandCenter().nextTrackCommand();
    // A command with no target reports failure.
    EXPECT_FALSE(command.fire());
    int runs = 0;
    const auto id = command.addTarget([&] {
        ++runs;
        return media::RemoteCommandHandlerStatus::NoSuchContent;
    });
    command.setEnabled(false);
    EXPECT_FALSE(command.fire());
    command.setEnabled(true);
    // When a command is enabled and has a target, fire returns the target's own status.
    EXPECT_EQ(command.fire(), media::RemoteCommandHandlerStatus::NoSuchContent);
    command.removeTarget(id);
    EXPECT_FALSE(command.fire());
    // Only the enabled fire ran the target.
    EXPECT_EQ(runs, 1);
}

TEST_F(MediaTest, NowPlayingInformationIsKeptUntilReplaced) {
    auto& center = media::NowPlayingInfoCenter::defaultCenter();
    EXPECT_FALSE(center.nowPlayingInfo());
    auto artwork = std::make_shared<media::MPMediaItemArtwork>(media::MediaSize{175, 175},
                                                                [](media::MediaSize) { return ns::ObjectPtr(); });
    center.setNowPlayingInfo(ns::Dictionary{{media::MPMediaItemPropertyTitle, ns::Value("Song")},
                                            {media::MPMediaItemPropertyArtwork, ns::Value(ns::ObjectPtr(artwork))}});
    auto info = center.nowPlayingInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->at(media::MPMediaItemPropertyTitle).asString(), "Song");
    EXPECT_EQ(info->at(media::MPMediaItemPropertyArtwork).getObjectAs<media::MPMediaItemArtwork>()->bounds(),
              (media::MediaSize{175, 175}));
    center.setNowPlayingInfo(std::nullopt);
    EXPECT_FALSE(center.nowPlayingInfo());
    // Setting the info and clearing it count as two updates.
    EXPECT_EQ(center.updateCount(), 2u);
}

}  // namespace
