#include <gtest/gtest.h>

#include "CastingFixture.h"
#include "foundation/RunLoop.h"
#include "support/RealTime.h"
#include "support/castreceiver/FakeCastReceiver.h"

using namespace vantuo;

namespace {

using vantuo::test::FakeCastReceiver;
using vantuo::test::CastingTest;

// The manager with a real session to a receiver on loopback.
class CastingToAReceiver : public CastingTest {
protected:
    void SetUp() override {
        CastingTest::SetUp();
        std::string error;
        ASSERT_TRUE(receiver_.start(error)) << error;
        media::SystemVolume::setOutputVolume(0.7f);
    }
    void TearDown() override {
        sdk::CastContext::resetForTesting();
        receiver_.stop();
        CastingTest::TearDown();
    }
    static ns::Value station(const std::string& name, const std::string& url, bool logo = true) {
        auto s = ns::Value::dict({{"uid", 5}, {"name", name}, {"type", 0}, {"isAllowed", true},
                                  {"streams", ns::Value::array({ns::Value::dict(
                                                  {{"streamURL", url}, {"streamUrl", url}, {"contentType", "audio/mpeg"}})})}});
        if (logo) s.set("logo175URL", "http://img.test/" + std::to_string(name.size()) + "-175.png");
        return ns::Value::dict({{"station", s}});
    }
    sdk::CastSessionManager& sessions() { return sdk::CastContext::sharedInstance()->sessionManager(); }
    bool waitFor(const std::function<bool()>& pred) {
        return ns::RunLoop::main().runUntil(pred, vantuo::test::kRealTimeBound);
    }
    void connect() {
        ASSERT_TRUE(sessions().startSessionWithDevice(receiver_.device()));
        ASSERT_TRUE(waitFor([&] { return sessions().hasConnectedCastSession() || !sessions().currentSession(); }));
        ASSERT_TRUE(sessions().hasConnectedCastSession());
    }
    float volume() const { return media::SystemVolume::outputVolume(); }

    FakeCastReceiver receiver_;
};

TEST_F(CastingToAReceiver, TheStationMovesToTheReceiverFollowsPlayAndPauseAndTheVolumeComesBack) {
    post(station("Radio One", "http://radio.test/one.mp3"));
    connect();
    // The default receiver application is launched and gets the station.
    EXPECT_EQ(receiver_.receivedOfType("LAUNCH").at(0).payload.get("appId"),
              ns::Value(GoogleCastManager::kDefaultReceiverApplicationID));
    ASSERT_TRUE(waitFor([&] { return receiver_.currentMedia().has_value(); }));
    const ns::Value media = *receiver_.currentMedia();
    EXPECT_EQ(media.get("contentId"), ns::Value("http://radio.test/one.mp3"));
    EXPECT_EQ(media.get("contentType"), ns::Value("audio/mpeg"));
    EXPECT_EQ(media.get("metadata").get("title"), ns::Value("Radio One"));
    EXPECT_EQ(media.get("metadata").get("images")[0].get("url"), ns::Value("http://img.test/9-175.png"));
    EXPECT_FLOAT_EQ(volume(), 0.0f) << "the phone is silenced while the receiver plays";

    // Another station while connected replaces what the receiver plays.
    post(station("Radio Two", "http://radio.test/two.mp3", false));
    ASSERT_TRUE(waitFor([&] { return receiver_.countOfType("QUEUE_LOAD") == 2 && receiver_.currentMedia() &&
                                     receiver_.currentMedia()->get("contentId") == ns::Value("http://radio.test/two.mp3"); }));
    EXPECT_EQ(receiver_.currentMedia()->get("metadata").get("images")[0].get("url"),
              ns::Value(GoogleCastManager::kFallbackLogoURL));
    EXPECT_FLOAT_EQ(volume(), 0.0f);

    // Pause reaches the receiver once its media session is known.
    ASSERT_TRUE(waitFor([&] {
        auto client = sessions().currentSession()->remoteMediaClient();
        return client->mediaStatus() && client->mediaStatus()->contentID == "http://radio.test/two.mp3";
    }));
    ns::NotificationCenter::defaultCenter().post(kPauseNotification);
    ASSERT_TRUE(waitFor([&] { return receiver_.playerState() == "PAUSED"; }));

    sessions().endSessionAndStopCasting(true);
    EXPECT_FLOAT_EQ(volume(), 0.7f) << "ending the session gives the sound back";
    const auto c = clicks();
    EXPECT_EQ(c.back(), "Disconnect");
    EXPECT_NE(std::find(c.begin(), c.end(), "Connect"), c.end());
    ASSERT_TRUE(waitFor([&] { return !receiver_.applicationRunning(); }));
}

TEST_F(CastingToAReceiver, AReceiverThatFailsEndsTheSessionThroughTheFailurePathAndRestoresTheVolume) {
    struct Case {
        const char* what;
        std::function<void()> act;
        long code;
    };
    const Case cases[] = {
        {"closes the socket", [this] { receiver_.closeConnections(); }, sdk::CastErrorCodeNetworkError},
        {"sends a malformed message", [this] { receiver_.sendGarbage(); }, sdk::CastErrorCodeProtocolError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        media::SystemVolume::setOutputVolume(0.7f);
        tags_->clear();
        post(station("Radio One", "http://radio.test/one.mp3"));
        connect();
        ASSERT_TRUE(waitFor([&] { return receiver_.currentMedia().has_value(); }));
        EXPECT_FLOAT_EQ(volume(), 0.0f);
        c.act();
        ASSERT_TRUE(waitFor([&] { return !sessions().currentSession(); }));
        EXPECT_FLOAT_EQ(volume(), 0.7f);
        const auto clicked = clicks();
        ASSERT_GE(clicked.size(), 2u);
        EXPECT_EQ(clicked[clicked.size() - 2], "Disconnect");
        EXPECT_EQ(clicked.back(), "Error: " + std::to_string(c.code));
        receiver_.stopApplication();
    }
}

TEST_F(CastingToAReceiver, AReceiverThatNeverAnswersTheLaunchFailsAtItsTimeOut) {
    post(station("Radio One", "http://radio.test/one.mp3"));
    receiver_.setBehaviour(FakeCastReceiver::Behaviour::IgnoreLaunch);
    ASSERT_TRUE(sessions().startSessionWithDevice(receiver_.device()));
    ASSERT_TRUE(waitFor([&] { return receiver_.countOfType("LAUNCH") == 1; }));
    advance(sdk::CastSessionManager::kLaunchTimeout);
    EXPECT_FALSE(sessions().currentSession());
    EXPECT_FLOAT_EQ(volume(), 0.7f) << "never silenced";
    EXPECT_EQ(clicks(), (std::vector<std::string>{"Error: " + std::to_string(sdk::CastErrorCodeTimeout)}));
    EXPECT_EQ(receiver_.countOfType("QUEUE_LOAD"), 0u);
    // The receiver's refusal to launch takes the same path.
    receiver_.setBehaviour(FakeCastReceiver::Behaviour::RefuseLaunch);
    tags_->clear();
    ASSERT_TRUE(sessions().startSessionWithDevice(receiver_.device()));
    ASSERT_TRUE(waitFor([&] { return !sessions().currentSession(); }));
    EXPECT_EQ(clicks(), (std::vector<std::string>{"Error: " + std::to_string(sdk::CastErrorCodeLaunchFailed)}));
}

}  // namespace
