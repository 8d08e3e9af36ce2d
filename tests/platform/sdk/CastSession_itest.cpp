/*
 * Integration tests that run the real cast session manager against a FakeCastReceiver over a real
 * connection. The fixture starts the receiver, creates the shared CastContext, registers a
 * SessionLog as listener, hands the receiver to the discovery manager directly and records every
 * cast state change. connect() starts a session and, together with settle(), waits until nothing
 * is still in flight, because tests that move the clock would otherwise race real network traffic.
 * The tests cover launch and media requests, start and run-time failures, the heartbeat, limits on
 * flooding, request identifiers and refused loads.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "sdk/Cast.h"
#include "sdk/CastConnection.h"
#include "support/RealTime.h"
#include "support/TestEnvironment.h"
#include "support/castreceiver/FakeCastReceiver.h"

namespace {

using vantuo::test::FakeCastReceiver;
using Behaviour = FakeCastReceiver::Behaviour;

// Passed in the discovery criteria; the first test expects it to arrive as the appId of the
// receiver's LAUNCH message.
constexpr const char* kSessionTestAppID = "4F8B3483";

// What the session manager told its listener, in order.
struct SessionLog : sdk::CastSessionManagerListener {
    // Tests compare this whole sequence, so a case that reuses the log clears it first.
    std::vector<std::string> calls;
    // Set by the end and fail callbacks; after a clean end it holds no error.
    std::optional<ns::Error> error;
    void sessionManagerWillStartCastSession(sdk::CastSessionManager&, const sdk::CastSessionPtr&) override {
        calls.push_back("willStart");
    }
    void sessionManagerDidStartCastSession(sdk::CastSessionManager&, const sdk::CastSessionPtr& s) override {
        calls.push_back("start");
        // At the moment of the did-start callback the session must already be connected and have a
        // media client.
        EXPECT_EQ(s->connectionState(), sdk::CastConnectionStateConnected);
        EXPECT_TRUE(s->remoteMediaClient());
    }
    void sessionManagerWillEndSession(sdk::CastSessionManager&, const sdk::CastSessionPtr&) override {
        calls.push_back("willEnd");
    }
    void sessionManagerDidEndSession(sdk::CastSessionManager& m, const sdk::CastSessionPtr&,
                                     const std::optional<ns::Error>& e) override {
        calls.push_back("end");
        // By the time an end or a failure is reported, the manager must already have dropped its
        // current session.
        EXPECT_FALSE(m.currentSession());
        error = e;
    }
    void sessionManagerDidFailToStartSession(sdk::CastSessionManager& m, const sdk::CastSessionPtr&,
                                             const ns::Error& e) override {
        calls.push_back("fail");
        EXPECT_FALSE(m.currentSession());
        error = e;
    }
    // Used as the wait condition for any finished session; a stale end cannot satisfy it only
    // because tests clear calls before each new start.
    bool ended() const { return !calls.empty() && (calls.back() == "end" || calls.back() == "fail"); }
};

struct RequestLog : sdk::CastRequestDelegate {
    // The counts add up across every request that shares this delegate, which is why tests wait
    // for completed to reach 1, then 2, then 3.
    int completed = 0, failed = 0;
    long lastCode = 0;
    void requestDidComplete(sdk::CastRequest&) override { ++completed; }
    void requestDidFailWithError(sdk::CastRequest&, const ns::Error& e) override {
        ++failed;
        lastCode = e.code();
    }
};

// Counts the media statuses the main loop handled, and how many it had
// handled when a block posted at the first one got its turn.
struct StatusCounter : sdk::RemoteMediaClientListener, std::enable_shared_from_this<StatusCounter> {
    // Counts every status callback; seenWhenTurnCame shows how many had been handled when the
    // block posted at the first one finally ran.
    std::size_t seen = 0;
    std::optional<std::size_t> seenWhenTurnCame;
    void remoteMediaClientDidUpdateMediaStatus(sdk::RemoteMediaClient&, const std::optional<sdk::CastMediaStatus>&) override {
        if (++seen != 1) return;
        // shared_from_this needs the counter to be owned by a shared_ptr, and the captured pointer
        // keeps it alive until the posted block runs.
        ns::RunLoop::main().post([self = shared_from_this()] { self->seenWhenTurnCame = self->seen; });
    }
};

class CastSessionTest : public vantuo::test::Sandbox {
protected:
    // The receiver has to be listening before the device is handed to the discovery manager;
    // deviceFound adds it without any network browsing.
    void SetUp() override {
        Sandbox::SetUp();
        std::string error;
        ASSERT_TRUE(receiver_.start(error)) << error;
        sdk::CastContext::setSharedInstanceWithOptions(sdk::CastOptions(sdk::CastDiscoveryCriteria(kSessionTestAppID)));
        context_ = sdk::CastContext::sharedInstance();
        context_->sessionManager().addListener(log_);
        context_->discoveryManager().deviceFound(receiver_.device());
        token_ = ns::NotificationCenter::defaultCenter().addObserver(
            sdk::kCastStateDidChangeNotification, nullptr, nullptr,
            [this](const ns::Notification&) { states_.push_back(context_->castState()); });
    }
    // The observer is removed first because its callback dereferences context_, which is reset
    // next.
    void TearDown() override {
        token_.remove();
        context_.reset();
        sdk::CastContext::resetForTesting();
        receiver_.stop();
        Sandbox::TearDown();
    }
    sdk::CastSessionManager& manager() { return context_->sessionManager(); }
    // Runs the main loop until the condition holds or the real-time bound passes, and returns
    // false on the bound, so callers wrap it in ASSERT.
    bool waitFor(const std::function<bool()>& pred) {
        return ns::RunLoop::main().runUntil(pred, vantuo::test::kRealTimeBound);
    }

    // GET_STATUS is counted before starting so that only a request from this session satisfies the
    // later wait. Waiting for either outcome lets a failed start report its error instead of
    // running out the bound. An ASSERT that fails here returns from connect only, not from the
    // calling test.
    void connect() {
        const auto asked = receiver_.countOfType("GET_STATUS");
        ASSERT_TRUE(manager().startSessionWithDevice(receiver_.device()));
        ASSERT_TRUE(waitFor([&] { return log_->ended() || manager().hasConnectedCastSession(); }));
        ASSERT_TRUE(manager().hasConnectedCastSession()) << (log_->error ? log_->error->localizedDescription() : "");
        // Once connected the session asks what plays; the receiver's ping
        // after that answer shows, by its reply, that the answer arrived, so
        // nothing is still on its way when a test moves the clock.
        ASSERT_TRUE(waitFor([&] { return receiver_.countOfType("GET_STATUS") > asked; }));
        settle();
    }
    // The PONG count is taken before pinging, so only a reply to this ping ends the wait.
    void settle() {
        const auto pongs = receiver_.countOfType("PONG");
        receiver_.ping();
        ASSERT_TRUE(waitFor([&] { return receiver_.countOfType("PONG") > pongs; }));
    }
    // Builds a single autoplaying buffered MP3 item with a title and one image; tests check that
    // the title reaches both the receiver's media and the client's status.
    static sdk::CastMediaQueueItem station(const std::string& url, const std::string& title) {
        sdk::CastMediaMetadata metadata(sdk::CastMediaMetadataTypeMusicTrack);
        metadata.setString(title, sdk::kCastMetadataKeyTitle);
        metadata.addImage(sdk::CastImage(*ns::URL::parse("http://img.test/logo.png"), 175, 175));
        sdk::CastMediaInformation media;
        media.contentID = url;
        media.streamType = sdk::CastMediaStreamTypeBuffered;
        media.contentType = "audio/mpeg";
        media.metadata = metadata;
        sdk::CastMediaQueueItemBuilder builder;
        builder.setMediaInformation(media);
        builder.setAutoplay(true);
        return builder.build();
    }

    FakeCastReceiver receiver_;
    std::shared_ptr<sdk::CastContext> context_;
    std::shared_ptr<SessionLog> log_ = std::make_shared<SessionLog>();
    ns::NotificationCenter::Token token_;
    std::vector<int> states_;
};

TEST_F(CastSessionTest, ASessionLaunchesTheApplicationCarriesMediaRequestsAndStops) {
    connect();
    // Exactly two state changes are expected from the start: connecting, then connected.
    EXPECT_EQ(states_, (std::vector<int>{sdk::CastStateConnecting, sdk::CastStateConnected}));
    const auto launches = receiver_.receivedOfType("LAUNCH");
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].payload.get("appId"), ns::Value(kSessionTestAppID));
    EXPECT_EQ(launches[0].destination, "receiver-0");
    // The platform's channel, then the application's.
    ASSERT_TRUE(waitFor([&] { return receiver_.countOfType("CONNECT") >= 2; }));
    EXPECT_EQ(receiver_.receivedOfType("CONNECT")[1].destination, "fake-transport-1");
    EXPECT_FALSE(manager().currentSession()->sessionID().empty());

    auto client = manager().currentSession()->remoteMediaClient();
    auto requests = std::make_shared<RequestLog>();
    // setDelegate is called on the request that the call returns; the same RequestLog then follows
    // load, pause and play, completing 1, 2 and 3.
    client->queueLoadItems({station("http://radio.test/one.mp3", "Radio One")}, 0, 0, sdk::CastMediaRepeatModeOff, {})
        ->setDelegate(requests);
    ASSERT_TRUE(waitFor([&] { return requests->completed == 1; }));
    ASSERT_TRUE(receiver_.currentMedia());
    EXPECT_EQ(receiver_.currentMedia()->get("contentId"), ns::Value("http://radio.test/one.mp3"));
    EXPECT_EQ(receiver_.currentMedia()->get("metadata").get("title"), ns::Value("Radio One"));
    EXPECT_EQ(client->mediaStatus()->playerState, sdk::CastMediaPlayerStatePlaying);
    EXPECT_EQ(client->mediaStatus()->mediaInformation->metadata->stringForKey(sdk::kCastMetadataKeyTitle),
              std::optional<std::string>("Radio One"));

    client->pause()->setDelegate(requests);
    ASSERT_TRUE(waitFor([&] { return requests->completed == 2; }));
    EXPECT_EQ(receiver_.playerState(), "PAUSED");
    EXPECT_EQ(client->mediaStatus()->playerState, sdk::CastMediaPlayerStatePaused);
    client->play()->setDelegate(requests);
    ASSERT_TRUE(waitFor([&] { return requests->completed == 3; }));
    EXPECT_EQ(receiver_.playerState(), "PLAYING");
    EXPECT_EQ(requests->failed, 0);

    // Ending is reported synchronously: the full listener sequence and the not-connected state are
    // checked without waiting.
    EXPECT_TRUE(manager().endSessionAndStopCasting(true));
    EXPECT_EQ(log_->calls, (std::vector<std::string>{"willStart", "start", "willEnd", "end"}));
    EXPECT_FALSE(log_->error);
    EXPECT_EQ(context_->castState(), sdk::CastStateNotConnected);
    ASSERT_TRUE(waitFor([&] { return !receiver_.applicationRunning() && receiver_.openConnections() == 0; }));
    // STOP must name the session that the fake receiver created.
    EXPECT_EQ(receiver_.receivedOfType("STOP").at(0).payload.get("sessionId").asString(), "fake-session-1");
}

TEST_F(CastSessionTest, AReceiverThatMisbehavesWhileStartingFailsTheStart) {
    struct Case {
        Behaviour behaviour;
        long code;
        bool needsTimeOut;
    };
    // Each behaviour maps to the error code that the failed start must carry; only an ignored
    // launch needs the clock to move.
    const Case cases[] = {
        {Behaviour::RefuseLaunch, sdk::CastErrorCodeLaunchFailed, false},
        {Behaviour::CloseOnLaunch, sdk::CastErrorCodeNetworkError, false},
        {Behaviour::GarbageOnLaunch, sdk::CastErrorCodeProtocolError, false},
        {Behaviour::IgnoreLaunch, sdk::CastErrorCodeTimeout, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.behaviour));
        log_->calls.clear();
        receiver_.setBehaviour(c.behaviour);
        const auto launches = receiver_.countOfType("LAUNCH");
        ASSERT_TRUE(manager().startSessionWithDevice(receiver_.device()));
        // The wait makes sure LAUNCH has reached the receiver, so the launch timer is running. One
        // second short of kLaunchTimeout nothing has ended, and the last second fails the start.
        if (c.needsTimeOut) {
            ASSERT_TRUE(waitFor([&] { return receiver_.countOfType("LAUNCH") > launches; }));
            advance(sdk::CastSessionManager::kLaunchTimeout - 1);
            EXPECT_FALSE(log_->ended());
            advance(1);
        }
        ASSERT_TRUE(waitFor([&] { return log_->ended(); }));
        // A failed start never reports start, only willStart and then fail.
        EXPECT_EQ(log_->calls, (std::vector<std::string>{"willStart", "fail"}));
        EXPECT_EQ(log_->error->code(), c.code);
        EXPECT_FALSE(log_->error->localizedDescription().empty());
        EXPECT_EQ(context_->castState(), sdk::CastStateNotConnected);
        // Waiting for every connection to close lets the next case start from a clean receiver.
        ASSERT_TRUE(waitFor([&] { return receiver_.openConnections() == 0; }));
    }
}

// The error's sentence is what the cast controls show.
TEST_F(CastSessionTest, AReceiverThatGoesAwayEndsTheSessionWithAnError) {
    struct Case {
        const char* what;
        std::function<void()> act;
        long code;
        const char* says;  // null: not checked here
    };
    const Case cases[] = {
        // As a receiver that is switched off or killed: no TLS goodbye.
        {"closes the socket", [this] { receiver_.closeConnections(); }, sdk::CastErrorCodeNetworkError,
         "the receiver closed the connection"},
        {"says goodbye and closes", [this] { receiver_.closeConnections(true); }, sdk::CastErrorCodeNetworkError,
         "the receiver closed the connection"},
        {"sends garbage", [this] { receiver_.sendGarbage(); }, sdk::CastErrorCodeProtocolError, nullptr},
        {"stops the application", [this] { receiver_.stopApplication(); }, sdk::CastErrorCodeApplicationStopped,
         nullptr},
        {"falls silent",
         [this] {
             receiver_.setBehaviour(Behaviour::Silent);
             advance(sdk::CastSessionManager::kHeartbeatTimeout);
         },
         sdk::CastErrorCodeTimeout, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A previous case may have left IgnoreLoad or Silent set, and connect() needs a receiver
        // that answers normally.
        receiver_.setBehaviour(Behaviour::Normal);
        log_->calls.clear();
        connect();
        auto client = manager().currentSession()->remoteMediaClient();
        auto requests = std::make_shared<RequestLog>();
        // The timeout case sends no load, since a silent receiver would leave it unanswered
        // anyway; the check that the request failed is skipped for it too.
        if (c.code != sdk::CastErrorCodeTimeout) {
            // A load left open when the receiver goes fails with the session.
            receiver_.setBehaviour(Behaviour::IgnoreLoad);
            client->queueLoadItems({station("http://radio.test/x.mp3", "X")}, 0, 0, sdk::CastMediaRepeatModeOff, {})
                ->setDelegate(requests);
            ASSERT_TRUE(waitFor([&] { return receiver_.countOfType("QUEUE_LOAD") > 0; }));
        }
        c.act();
        ASSERT_TRUE(waitFor([&] { return log_->ended(); }));
        EXPECT_EQ(log_->calls, (std::vector<std::string>{"willStart", "start", "willEnd", "end"}));
        ASSERT_TRUE(log_->error);
        EXPECT_EQ(log_->error->code(), c.code);
        if (c.says) EXPECT_EQ(log_->error->localizedDescription(), c.says);
        EXPECT_EQ(context_->castState(), sdk::CastStateNotConnected);
        if (c.code != sdk::CastErrorCodeTimeout) EXPECT_EQ(requests->failed, 1);
        ASSERT_TRUE(waitFor([&] { return receiver_.openConnections() == 0; }));
        // Stops the launched application so that the next case's connect() launches afresh.
        receiver_.stopApplication();
    }
}

TEST_F(CastSessionTest, TheHeartbeatKeepsALiveReceiverAndAnswersItsPings) {
    connect();
    // Each ping is answered; the receiver's own ping after it proves the
    // answer arrived before the clock moves on.
    for (std::size_t k = 1; k <= 5; ++k) {
        // Each interval should make the session send a ping; settle() then confirms that the reply
        // to the receiver's ping has come back before the clock moves again.
        advance(sdk::CastSessionManager::kHeartbeatInterval);
        ASSERT_TRUE(waitFor([&] { return receiver_.countOfType("PING") >= k; }));
        settle();
    }
    EXPECT_TRUE(manager().hasConnectedCastSession());
    // Five heartbeats later the session is still up, and no end has been reported.
    EXPECT_EQ(log_->calls, (std::vector<std::string>{"willStart", "start"}));
}

TEST_F(CastSessionTest, UnreachableSilentAndCancelledConnectionsFail) {
    // A port nobody listens on: refused at once.
    int closed = ::socket(AF_INET, SOCK_STREAM, 0);
    // Binding to port 0 on loopback makes the system pick a free port; reading it back and closing
    // the socket leaves a port with no listener, so the connection is refused.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(closed);
    sdk::CastDevice nowhere = receiver_.device();
    nowhere.port = ntohs(address.sin_port);
    ASSERT_TRUE(manager().startSessionWithDevice(nowhere));
    ASSERT_TRUE(waitFor([&] { return log_->ended(); }));
    EXPECT_EQ(log_->error->code(), sdk::CastErrorCodeNetworkError);

    // A port that takes the connection but never speaks TLS: the connect
    // time-out.
    int mute = ::socket(AF_INET, SOCK_STREAM, 0);
    // The address is reused with its port reset to 0 so that this socket gets a fresh port. It
    // listens but never speaks, so only kConnectTimeout ends the attempt.
    address.sin_port = 0;
    ASSERT_EQ(::bind(mute, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(mute, 4), 0);
    ASSERT_EQ(::getsockname(mute, reinterpret_cast<sockaddr*>(&address), &length), 0);
    sdk::CastDevice silent = receiver_.device();
    silent.port = ntohs(address.sin_port);
    log_->calls.clear();
    ASSERT_TRUE(manager().startSessionWithDevice(silent));
    // While one session is connecting, a second start is refused.
    EXPECT_FALSE(manager().startSessionWithDevice(receiver_.device())) << "one session at a time";
    advance(sdk::CastSessionManager::kConnectTimeout);
    EXPECT_EQ(log_->calls, (std::vector<std::string>{"willStart", "fail"}));
    EXPECT_EQ(log_->error->code(), sdk::CastErrorCodeTimeout);

    // Ending a session that is still connecting cancels it.
    log_->calls.clear();
    // Ending a session that is still connecting fails it at once with Cancelled. A second end then
    // returns false, since there is nothing left to end.
    ASSERT_TRUE(manager().startSessionWithDevice(silent));
    EXPECT_EQ(context_->castState(), sdk::CastStateConnecting);
    EXPECT_TRUE(manager().endSessionAndStopCasting(true));
    EXPECT_EQ(log_->calls, (std::vector<std::string>{"willStart", "fail"}));
    EXPECT_EQ(log_->error->code(), sdk::CastErrorCodeCancelled);
    EXPECT_FALSE(manager().endSessionAndStopCasting(true));
    ::close(mute);
}

TEST_F(CastSessionTest, AReceiverThatFloodsIsDroppedBeforeItOverrunsTheMainLoop) {
    struct Case {
        const char* what;
        FakeCastReceiver::Flood kind;
        std::size_t count;
    };
    // The counts are large enough for either kind to exceed the connection's allowance.
    const Case cases[] = {
        {"pings", FakeCastReceiver::Flood::Pings, 20000},
        {"large statuses", FakeCastReceiver::Flood::LargeStatuses, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log_->calls.clear();
        connect();
        // Made with make_shared because StatusCounter calls shared_from_this in its callback.
        auto statuses = std::make_shared<StatusCounter>();
        manager().currentSession()->remoteMediaClient()->addListener(statuses);
        // PONGs are counted before the flood, so the bound below applies only to replies the flood
        // caused.
        const auto pongs = receiver_.countOfType("PONG");
        receiver_.flood(c.kind, c.count);
        // Real time for the receiver to send what ends the session, on a
        // busy machine.
        ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return log_->ended(); }, vantuo::test::kRealTimeBound));
        EXPECT_EQ(log_->calls, (std::vector<std::string>{"willStart", "start", "willEnd", "end"}));
        ASSERT_TRUE(log_->error);
        EXPECT_EQ(log_->error->code(), sdk::CastErrorCodeProtocolError);
        EXPECT_NE(log_->error->localizedDescription().find("sent more than"), std::string::npos)
            << log_->error->localizedDescription();
        ASSERT_TRUE(waitFor([&] { return receiver_.openConnections() == 0; }));
        // What the flood made the main loop do stays within the allowance.
        EXPECT_LE(receiver_.countOfType("PONG") - pongs, std::size_t(sdk::CastConnection::kMessageBurst) + 1);
        EXPECT_LE(statuses->seen, std::size_t(sdk::CastConnection::kMessageBurst));
        if (c.kind == FakeCastReceiver::Flood::LargeStatuses) {
            // A block posted while the flood came in waited for no more
            // than the short queue ahead of it.
            ASSERT_TRUE(statuses->seenWhenTurnCame);
            // The posted block may wait behind the first status, up to kMaxWaitingMessages queued
            // messages, and one turn of kMessagesPerTurn. With W waiting and T per turn,
            // seenWhenTurnCame must stay at or below 1 + W + T.
            EXPECT_LE(*statuses->seenWhenTurnCame,
                      1 + sdk::CastConnection::kMaxWaitingMessages + sdk::CastConnection::kMessagesPerTurn);
        }
        receiver_.stopApplication();
    }
}

TEST_F(CastSessionTest, EveryRequestOnTheConnectionHasItsOwnIdentifierAndItsOwnAnswer) {
    connect();
    auto client = manager().currentSession()->remoteMediaClient();
    auto load = std::make_shared<RequestLog>();
    client->queueLoadItems({station("http://radio.test/one.mp3", "Radio One")}, 0, 0, sdk::CastMediaRepeatModeOff, {})
        ->setDelegate(load);
    ASSERT_TRUE(waitFor([&] { return load->completed == 1; }));

    // Answers that come out of order, and twice, each finish their own
    // request once.
    receiver_.holdMediaReplies();
    auto pause = std::make_shared<RequestLog>(), play = std::make_shared<RequestLog>();
    client->pause()->setDelegate(pause);
    client->play()->setDelegate(play);
    ASSERT_TRUE(waitFor([&] { return receiver_.countOfType("PLAY") == 1; }));
    receiver_.releaseMediaReplies(true, true);
    settle();
    EXPECT_EQ(pause->completed, 1);
    EXPECT_EQ(play->completed, 1);
    EXPECT_EQ(pause->failed + play->failed, 0);

    EXPECT_TRUE(manager().endSessionAndStopCasting(true));
    ASSERT_TRUE(waitFor([&] { return receiver_.countOfType("STOP") == 1; }));
    std::set<std::int64_t> ids;
    // Messages without a requestId, such as CONNECT or PONG, are skipped; each id that is present
    // must be new.
    for (const auto& m : receiver_.received())
        if (auto id = m.payload.get("requestId").getInt())
            EXPECT_TRUE(ids.insert(*id).second) << m.type() << " reuses request " << *id;
    EXPECT_EQ(ids.size(), 6u) << "launch, status, load, pause, play and stop";
}

TEST_F(CastSessionTest, ALoadTheReceiverRefusesFailsAfterAnUnrelatedStatus) {
    // The receiver answers the session's own status request late, after
    // the load it refuses.
    receiver_.holdMediaReplies();
    connect();
    receiver_.setBehaviour(Behaviour::FailLoad);
    auto client = manager().currentSession()->remoteMediaClient();
    // As the manager does at a session's start: resume, then load.
    client->play();
    auto load = std::make_shared<RequestLog>();
    client->queueLoadItems({station("http://radio.test/one.mp3", "Radio One")}, 0, 0, sdk::CastMediaRepeatModeOff, {})
        ->setDelegate(load);
    ASSERT_TRUE(waitFor([&] { return receiver_.countOfType("QUEUE_LOAD") == 1; }));
    // Releasing the replies delivers the status answer after the refused load; the load must still
    // fail with MediaLoadFailed, and the unrelated status must not complete it.
    receiver_.releaseMediaReplies(false, false);
    ASSERT_TRUE(waitFor([&] { return load->completed + load->failed > 0; }));
    settle();
    EXPECT_EQ(load->completed, 0);
    EXPECT_EQ(load->failed, 1);
    EXPECT_EQ(load->lastCode, sdk::CastErrorCodeMediaLoadFailed);
}

}  // namespace
