#include <gtest/gtest.h>

#include "foundation/NotificationCenter.h"
#include "sdk/Cast.h"
#include "support/TestEnvironment.h"

namespace {

struct RecordingListener : sdk::CastSessionManagerListener {
    std::vector<std::string> calls;
    std::optional<ns::Error> lastError;
    void sessionManagerDidStartCastSession(sdk::CastSessionManager& m, const sdk::CastSessionPtr& s) override {
        calls.push_back("start");
        EXPECT_EQ(m.currentSession(), s);
        EXPECT_EQ(s->connectionState(), sdk::CastConnectionStateConnected);
    }
    void sessionManagerDidEndSession(sdk::CastSessionManager& m, const sdk::CastSessionPtr& s,
                                     const std::optional<ns::Error>& e) override {
        calls.push_back("end");
        EXPECT_EQ(m.currentSession(), nullptr);
        EXPECT_EQ(s->connectionState(), sdk::CastConnectionStateDisconnected);
        lastError = e;
    }
    void sessionManagerDidFailToStartSession(sdk::CastSessionManager&, const sdk::CastSessionPtr&,
                                             const ns::Error& e) override {
        calls.push_back("fail");
        lastError = e;
    }
};

struct RecordingRequestDelegate : sdk::CastRequestDelegate {
    int completed = 0, failed = 0;
    void requestDidComplete(sdk::CastRequest&) override { ++completed; }
    void requestDidFailWithError(sdk::CastRequest&, const ns::Error&) override { ++failed; }
};

class CastStandIn : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        sdk::CastContext::resetForTesting();
        sdk::CastContext::setSharedInstanceWithOptions(sdk::CastOptions(sdk::CastDiscoveryCriteria("4F8B3483")));
        context_ = sdk::CastContext::sharedInstance();
        context_->sessionManager().addListener(listener_);
        token_ = ns::NotificationCenter::defaultCenter().addObserver(
            sdk::kCastStateDidChangeNotification, context_.get(), nullptr,
            [this](const ns::Notification&) { states_.push_back(context_->castState()); });
    }
    void TearDown() override {
        token_.remove();
        sdk::CastContext::resetForTesting();
        Sandbox::TearDown();
    }
    std::shared_ptr<sdk::CastContext> context_;
    std::shared_ptr<RecordingListener> listener_ = std::make_shared<RecordingListener>();
    ns::NotificationCenter::Token token_;
    std::vector<int> states_;
};

TEST_F(CastStandIn, SessionLifecycleReachesListenersAndStateObservers) {
    sdk::CastContext::setSharedInstanceWithOptions(sdk::CastOptions(sdk::CastDiscoveryCriteria("FFFFFFFF")));
    EXPECT_EQ(sdk::CastContext::sharedInstance()->options().discoveryCriteria.applicationID, "4F8B3483");

    sdk::ScriptedCastReceiver receiver;
    receiver.appear();
    auto session = receiver.connect();
    ASSERT_TRUE(session->remoteMediaClient());
    receiver.disconnect(ns::Error("CastErrorDomain", 7, "network"));
    receiver.failToConnect(ns::Error("CastErrorDomain", 9, "refused"));

    EXPECT_EQ(listener_->calls, (std::vector<std::string>{"start", "end", "fail"}));
    EXPECT_EQ(listener_->lastError->code(), 9);
    EXPECT_EQ(states_, (std::vector<int>{1, 2, 3, 1}));
}

TEST_F(CastStandIn, QueueLoadsAreRecordedAndTheReceiverReportsItsRepeatMode) {
    sdk::ScriptedCastReceiver receiver;
    auto client = receiver.connect()->remoteMediaClient();
    EXPECT_FALSE(client->mediaStatus());

    sdk::CastMediaInformation info;
    info.contentID = "http://radio.example/stream";
    info.streamType = sdk::CastMediaStreamTypeBuffered;
    sdk::CastMediaQueueItemBuilder builder;
    builder.setMediaInformation(info);
    builder.setAutoplay(true);
    auto request = client->queueLoadItems({builder.build()}, 0, 12.5, sdk::CastMediaRepeatModeAll, {});
    auto delegate = std::make_shared<RecordingRequestDelegate>();
    request->setDelegate(delegate);
    request->fail(ns::Error("CastErrorDomain", 2, "x"));
    request->complete();  // a finished request stays finished

    ASSERT_EQ(client->loads().size(), 1u);
    EXPECT_TRUE(client->loads()[0].items[0].autoplay);
    EXPECT_DOUBLE_EQ(client->loads()[0].playPosition, 12.5);
    EXPECT_EQ(client->mediaStatus()->queueRepeatMode, sdk::CastMediaRepeatModeAll);
    EXPECT_EQ(client->mediaStatus()->contentID, info.contentID);
    EXPECT_EQ(delegate->failed, 1);
    EXPECT_EQ(delegate->completed, 0);
}

TEST_F(CastStandIn, LoggerFilterDropsMessagesBelowTheClassLevel) {
    struct Sink : sdk::CastLoggerDelegate {
        std::vector<std::string> messages;
        void logMessage(const std::string& m, int, const std::string&, const std::string&) override {
            messages.push_back(m);
        }
    };
    auto sink = std::make_shared<Sink>();
    auto filter = std::make_shared<sdk::CastLoggerFilter>();
    filter->setLoggingLevel(5, {"DeviceScanner"});
    auto& logger = sdk::CastLogger::sharedInstance();
    logger.setFilter(filter);
    logger.setDelegate(sink);
    logger.log("DeviceScanner", 2, "scanning");
    logger.log("DeviceScanner", 5, "scanner failed");
    logger.log("SessionManager", 1, "session");
    EXPECT_EQ(sink->messages, (std::vector<std::string>{"scanner failed", "session"}));
}

}  // namespace
