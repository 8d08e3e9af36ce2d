#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "sdk/Cast.h"
#include "support/TestEnvironment.h"

namespace {

// Records the order of session callbacks and checks, at the moment of each call, what the manager
// already reports. By the start callback the session is current; by the end callback it has been
// cleared.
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

// Counts how requests end; lastCode keeps the code of the most recent failure only, so each check
// reads the latest one.
struct RecordingRequestDelegate : sdk::CastRequestDelegate {
    int completed = 0, failed = 0;
    long lastCode = 0;
    void requestDidComplete(sdk::CastRequest&) override { ++completed; }
    void requestDidFailWithError(sdk::CastRequest&, const ns::Error& e) override {
        ++failed;
        lastCode = e.code();
    }
};

// The shared context is reset both before and after each test, so options, sessions and devices
// from one test never reach the next.
class CastStandIn : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        sdk::CastContext::resetForTesting();
        // This is the first call after the reset, so this application ID is the one later calls in
        // the test cannot replace.
        sdk::CastContext::setSharedInstanceWithOptions(sdk::CastOptions(sdk::CastDiscoveryCriteria("4F8B3483")));
        context_ = sdk::CastContext::sharedInstance();
        context_->sessionManager().addListener(listener_);
        // The observer only takes notifications sent by this context and stores castState as an
        // int, so tests compare state sequences as plain numbers.
        token_ = ns::NotificationCenter::defaultCenter().addObserver(
            sdk::kCastStateDidChangeNotification, context_.get(), nullptr,
            [this](const ns::Notification&) { states_.push_back(context_->castState()); });
    }
    void TearDown() override {
        // The observer captures this, so it is removed before the context is reset and the fixture
        // goes away, and cannot run afterwards.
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
    // A second call with other options is ignored, and the first options stay in place, as the
    // next line checks.
    sdk::CastContext::setSharedInstanceWithOptions(sdk::CastOptions(sdk::CastDiscoveryCriteria("FFFFFFFF")));
    EXPECT_EQ(sdk::CastContext::sharedInstance()->options().discoveryCriteria.applicationID, "4F8B3483");

    sdk::ScriptedCastReceiver receiver;
    receiver.appear();
    auto session = receiver.connect();
    ASSERT_TRUE(session->remoteMediaClient());
    // The disconnect error is delivered to the end callback, but the failed attempt on the next
    // line overwrites lastError.
    receiver.disconnect(ns::Error("CastErrorDomain", 7, "network"));
    receiver.failToConnect(ns::Error("CastErrorDomain", 9, "refused"));

    // The failed attempt adds only fail, with no end, since that session never started.
    EXPECT_EQ(listener_->calls, (std::vector<std::string>{"start", "end", "fail"}));
    EXPECT_EQ(listener_->lastError->code(), 9);
    // Receivers available, connecting, connected, back; a failed attempt
    // connects and falls back too; the receiver leaving empties the list.
    receiver.disappear();
    EXPECT_EQ(states_, (std::vector<int>{1, 2, 3, 1, 2, 1, 0}));
    // After disappear the manager lists no devices, which is what takes the state down to the last
    // value recorded above.
    EXPECT_EQ(context_->discoveryManager().deviceCount(), 0u);
}

TEST_F(CastStandIn, QueueLoadsAreRecordedAndTheReceiverReportsItsRepeatMode) {
    sdk::ScriptedCastReceiver receiver;
    auto client = receiver.connect()->remoteMediaClient();
    // A freshly connected client has no media status until something is loaded.
    EXPECT_FALSE(client->mediaStatus());

    sdk::CastMediaInformation info;
    info.contentID = "http://radio.example/stream";
    info.streamType = sdk::CastMediaStreamTypeBuffered;
    sdk::CastMediaQueueItemBuilder builder;
    builder.setMediaInformation(info);
    builder.setAutoplay(true);
    auto request = client->queueLoadItems({builder.build()}, 0, 12.5, sdk::CastMediaRepeatModeAll, {});
    EXPECT_TRUE(request->isFinished()) << "the scripted receiver answers at once";
    auto delegate = std::make_shared<RecordingRequestDelegate>();
    // A standalone request with number 9, used only to check how a request behaves once it is
    // finished.
    sdk::CastRequest other(9);
    other.setDelegate(delegate);
    other.fail(ns::Error("CastErrorDomain", 2, "x"));
    // The completed count stays at 0 below, so the first outcome is final and later calls are
    // ignored.
    other.complete();  // a finished request stays finished

    ASSERT_EQ(receiver.loads().size(), 1u);
    EXPECT_TRUE(receiver.loads()[0].items[0].autoplay);
    EXPECT_DOUBLE_EQ(receiver.loads()[0].playPosition, 12.5);
    // The status answering the load carries the repeat mode and content that were asked for, so
    // the scripted receiver echoes the load back.
    EXPECT_EQ(client->mediaStatus()->queueRepeatMode, sdk::CastMediaRepeatModeAll);
    EXPECT_EQ(client->mediaStatus()->contentID, info.contentID);
    EXPECT_EQ(delegate->failed, 1);
    EXPECT_EQ(delegate->completed, 0);
}

// A channel that sends nowhere: the requests stay open until the test
// answers them.
struct QuietMediaChannel : sdk::CastMediaChannel {
    // Request numbers in the order they reached the channel; its size shows whether a request was
    // sent or only held.
    std::vector<std::int64_t> sent;
    // Plays, pauses and stops as "PLAY 5": the media session each one names.
    std::vector<std::string> commands;
    std::int64_t nextID = 1;
    // Numbers start at 1, so 0 never names a request; the tests pass 0 for a status that answers
    // no request.
    std::int64_t nextRequestID() override { return nextID++; }
    void sendQueueLoad(const sdk::CastQueueLoad&, std::int64_t id) override { sent.push_back(id); }
    void sendPlay(std::int64_t session, std::int64_t id) override {
        sent.push_back(id);
        commands.push_back("PLAY " + std::to_string(session));
    }
    void sendPause(std::int64_t session, std::int64_t id) override {
        sent.push_back(id);
        commands.push_back("PAUSE " + std::to_string(session));
    }
    void sendStop(std::int64_t session, std::int64_t id) override {
        sent.push_back(id);
        commands.push_back("STOP " + std::to_string(session));
    }
};

TEST_F(CastStandIn, RequestsEndByAnswerRefusalTimeOutOrTheSessionsEnd) {
    auto channel = std::make_shared<QuietMediaChannel>();
    auto client = std::make_shared<sdk::RemoteMediaClient>(channel);
    auto delegate = std::make_shared<RecordingRequestDelegate>();

    // Nothing loaded: play fails on the next turn, after the delegate is set.
    client->play()->setDelegate(delegate);
    EXPECT_EQ(delegate->failed, 0);
    runUntilIdle();
    EXPECT_EQ(delegate->failed, 1);
    // The refused play never used the channel.
    EXPECT_TRUE(channel->sent.empty());

    auto answered = client->queueLoadItems({sdk::CastMediaQueueItem{}}, 0, 0, sdk::CastMediaRepeatModeOff, {});
    auto refused = client->queueLoadItems({sdk::CastMediaQueueItem{}}, 0, 0, sdk::CastMediaRepeatModeOff, {});
    auto unanswered = client->queueLoadItems({sdk::CastMediaQueueItem{}}, 0, 0, sdk::CastMediaRepeatModeOff, {});
    auto dropped = client->queueLoadItems({sdk::CastMediaQueueItem{}}, 0, 0, sdk::CastMediaRepeatModeOff, {});
    for (auto& r : {answered, refused, unanswered, dropped}) r->setDelegate(delegate);
    // All four loads reach the channel at once, since none waits on another.
    ASSERT_EQ(channel->sent.size(), 4u);

    sdk::CastMediaStatus status;
    status.mediaSessionID = 4;
    // Besides completing the first load, this status gives the client media session 4, which the
    // play further down is sent to.
    client->didReceiveMediaStatus(status, answered->requestID());
    client->didFailRequest(refused->requestID(), ns::Error(sdk::kCastErrorDomain, sdk::CastErrorCodeInvalidRequest, "no"));
    EXPECT_EQ(delegate->completed, 1);
    EXPECT_EQ(delegate->failed, 2);

    // One tick short of the bound, so the unanswered load is still open when failAllRequests ends
    // it.
    advance(sdk::RemoteMediaClient::kRequestTimeout - 1);
    EXPECT_FALSE(unanswered->isFinished());
    client->failAllRequests(ns::Error(sdk::kCastErrorDomain, sdk::CastErrorCodeCancelled, "ended"));
    EXPECT_TRUE(unanswered->isFinished() && dropped->isFinished());
    // Both open loads fail through failAllRequests, which brings the count from 2 to 4.
    EXPECT_EQ(delegate->failed, 4);

    // With a media session, play reaches the channel; unanswered, it times out.
    auto play = client->play();
    play->setDelegate(delegate);
    // A media session is now known, so the play is sent at once; that makes a fifth send.
    EXPECT_EQ(channel->sent.size(), 5u);
    // No answer ever comes, so the full bound elapses and the play fails with the timeout code.
    advance(sdk::RemoteMediaClient::kRequestTimeout);
    EXPECT_TRUE(play->isFinished());
    EXPECT_EQ(delegate->failed, 5);
    EXPECT_EQ(delegate->lastCode, sdk::CastErrorCodeTimeout);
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
    // Level 5 is set only for the DeviceScanner class; SessionManager is not named, so its level-1
    // message passes.
    filter->setLoggingLevel(5, {"DeviceScanner"});
    auto& logger = sdk::CastLogger::sharedInstance();
    logger.setFilter(filter);
    logger.setDelegate(sink);
    logger.log("DeviceScanner", 2, "scanning");
    logger.log("DeviceScanner", 5, "scanner failed");
    logger.log("SessionManager", 1, "session");
    // The level-2 scanner message is dropped; the other two arrive in the order they were logged.
    EXPECT_EQ(sink->messages, (std::vector<std::string>{"scanner failed", "session"}));
}

}  // namespace

namespace {

// A play or pause asked while a load is on its way names the media session
// that load makes, not the one it ends (which the receiver refuses); the
// last one asked is sent, and a failed load fails it.
TEST_F(CastStandIn, APlayOrPauseAskedDuringALoadGoesToTheMediaThatLoadMakes) {
    auto channel = std::make_shared<QuietMediaChannel>();
    auto client = std::make_shared<sdk::RemoteMediaClient>(channel);
    auto delegate = std::make_shared<RecordingRequestDelegate>();
    // Every load is sent through the quiet channel and stays open until answer is called with its
    // request.
    const auto load = [&] { return client->queueLoadItems({sdk::CastMediaQueueItem{}}, 0, 0, sdk::CastMediaRepeatModeOff, {}); };
    const auto answer = [&](const sdk::CastRequestPtr& request, std::int64_t session) {
        sdk::CastMediaStatus status;
        status.mediaSessionID = session;
        client->didReceiveMediaStatus(status, request->requestID());
    };
    // Once the first load is answered with session 4, nothing is on its way, so the pause is sent
    // at once.
    answer(load(), 4);
    client->pause();
    EXPECT_EQ(channel->commands, (std::vector<std::string>{"PAUSE 4"}));

    auto second = load();
    auto pause = client->pause();
    // Both are held while the second load is open, and the play replaces the pause asked before
    // it.
    auto play = client->play();
    for (auto& r : {pause, play}) r->setDelegate(delegate);
    // The replaced pause fails only on the next turn, after its delegate has been set.
    runUntilIdle();
    EXPECT_EQ(channel->commands.size(), 1u) << "nothing is sent before the load is answered";
    EXPECT_EQ(delegate->failed, 1) << "the pause the play replaced";
    EXPECT_EQ(delegate->lastCode, sdk::CastErrorCodeCancelled);
    // Answering the load with session 5 releases the held play, aimed at the new session.
    answer(second, 5);
    EXPECT_EQ(channel->commands, (std::vector<std::string>{"PAUSE 4", "PLAY 5"}));
    EXPECT_FALSE(play->isFinished()) << "it ends with the receiver's answer";

    // This load is never answered; the load after it supersedes it as the newest.
    load();
    auto beforeLoad = client->pause();
    beforeLoad->setDelegate(delegate);
    // The newest load is answered with session 6, so the pause held for the older load is
    // cancelled rather than applied to media it was not asked for.
    answer(load(), 6);
    runUntilIdle();
    EXPECT_EQ(delegate->failed, 2) << "a later load replaces the pause held for the load before it";
    EXPECT_EQ(channel->commands.size(), 2u) << "the new media is not paused";

    // A status with no media, answering the play, leaves the client with no media session.
    client->didReceiveMediaStatus(std::nullopt, play->requestID());
    load();
    auto nothingLoaded = client->pause();
    nothingLoaded->setDelegate(delegate);
    // The load times out unanswered. With no status naming a session, the held pause has nowhere
    // to go and fails.
    advance(sdk::RemoteMediaClient::kRequestTimeout);
    runUntilIdle();
    EXPECT_EQ(delegate->lastCode, sdk::CastErrorCodeNoMediaSession) << "no status names a media session";
}

// However the load a play or pause waits for ends, the request is sent to
// the media session the last status names, and then has its own bound: a
// load that goes unanswered must not take the listener's pause with it.
TEST_F(CastStandIn, AHeldPlayOrPauseIsSentHoweverTheLoadEnds) {
    struct Case {
        const char* what;
        // Ends the load (or not), given the client and the load.
        std::function<void(sdk::RemoteMediaClient&, const sdk::CastRequestPtr&)> end;
        const char* sent;
    };
    const auto status = [](std::int64_t session) {
        sdk::CastMediaStatus s;
        s.mediaSessionID = session;
        return s;
    };
    // The first case is the only one where the load's own answer names the session. Refusal and
    // timeout fall back to the last session known, 4. The status numbered 0 first repeats session
    // 4, which keeps the pause held, and then names session 6.
    const Case cases[] = {
        {"answered", [&](auto& c, auto& l) { c.didReceiveMediaStatus(status(5), l->requestID()); }, "PAUSE 5"},
        {"refused",
         [](auto& c, auto& l) {
             c.didFailRequest(l->requestID(), ns::Error(sdk::kCastErrorDomain, sdk::CastErrorCodeMediaLoadFailed, "no"));
         },
         "PAUSE 4"},
        {"unanswered", [this](auto&, auto&) { advance(sdk::RemoteMediaClient::kRequestTimeout); }, "PAUSE 4"},
        {"its media reported to every sender",
         [&](auto& c, auto&) {
             c.didReceiveMediaStatus(status(4), 0);  // the old media: still held
             c.didReceiveMediaStatus(status(6), 0);
         },
         "PAUSE 6"},
    };
    // Each case uses a fresh channel and client, so no requests or sessions carry over from the
    // case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto channel = std::make_shared<QuietMediaChannel>();
        auto client = std::make_shared<sdk::RemoteMediaClient>(channel);
        auto delegate = std::make_shared<RecordingRequestDelegate>();
        auto first = client->queueLoadItems({sdk::CastMediaQueueItem{}}, 0, 0, sdk::CastMediaRepeatModeOff, {});
        // Session 4 is the media the second load would replace, and the fallback when that load
        // ends without naming any.
        client->didReceiveMediaStatus(status(4), first->requestID());
        auto second = client->queueLoadItems({sdk::CastMediaQueueItem{}}, 0, 0, sdk::CastMediaRepeatModeOff, {});
        auto pause = client->pause();
        pause->setDelegate(delegate);
        EXPECT_TRUE(channel->commands.empty());
        c.end(*client, second);
        runUntilIdle();
        EXPECT_EQ(channel->commands, (std::vector<std::string>{c.sent}));
        EXPECT_FALSE(pause->isFinished()) << "it ends with the receiver's answer";
        // In the unanswered case a full bound has already passed since pause was called, yet the
        // pause is still open here, so its clock starts only when it is sent.
        advance(sdk::RemoteMediaClient::kRequestTimeout - 1);
        EXPECT_FALSE(pause->isFinished()) << "its bound runs from its sending";
        // Nothing is on its way now, so this pause goes out straight away; no delegate is set on
        // it.
        client->pause();
        EXPECT_EQ(channel->commands.size(), 2u) << "with no load on its way, at once";
        // The last tick reaches the bound of the first pause, the only request this delegate
        // watches.
        advance(1);
        EXPECT_EQ(delegate->lastCode, sdk::CastErrorCodeTimeout);
    }
}

// TearDown clears the environment entry and the shared context so these receiver settings cannot
// reach later tests.
class CastSettingsTest : public vantuo::test::Sandbox {
protected:
    void TearDown() override {
        ::unsetenv(sdk::CastDiscoveryManager::kCastReceiversEnvironmentKey);
        sdk::CastContext::resetForTesting();
        Sandbox::TearDown();
    }
};

TEST_F(CastSettingsTest, TheReceiversTheSettingsNameAreListedByName) {
    // One well-formed named entry and one malformed entry that must be skipped.
    ns::UserDefaults::standard().set(sdk::CastDiscoveryManager::kCastReceiversDefaultsKey,
                                     ns::Value::array({"Office=10.0.0.5", "bad host:x"}));
    ::setenv(sdk::CastDiscoveryManager::kCastReceiversEnvironmentKey, "Attic=10.0.0.6:8010,10.0.0.5:8009", 1);
    sdk::CastContext::setSharedInstanceWithOptions(sdk::CastOptions(sdk::CastDiscoveryCriteria("CC1AD845")));
    auto context = sdk::CastContext::sharedInstance();
    const auto& devices = context->discoveryManager().devices();
    ASSERT_EQ(devices.size(), 2u) << "the same address twice is one receiver; a bad entry is left out";
    // Attic comes before Office, so devices are ordered by name, not by the source they came from.
    EXPECT_EQ(devices[0].friendlyName, "Attic");
    EXPECT_EQ(devices[0].port, 8010);
    EXPECT_EQ(devices[1].friendlyName, "Office");
    // Receivers are listed but none is connected.
    EXPECT_EQ(context->castState(), sdk::CastStateNotConnected);
    EXPECT_FALSE(context->discoveryManager().isBrowsingNetwork()) << "the tests never browse the network";
}

}  // namespace

namespace {

// What is held for a load waits for the media of the newest load, however
// the answers to the loads before it are ordered, and only a request on its
// way to the receiver can be taken as answered.
TEST_F(CastStandIn, AHeldPauseWaitsForTheNewestLoadAndOnlyASentRequestIsAnswered) {
    // Gives each status a content ID alongside its session, so old, first and newest media can be
    // told apart.
    const auto status = [](std::int64_t session, const std::string& content) {
        sdk::CastMediaStatus s;
        s.mediaSessionID = session;
        s.contentID = content;
        s.playerState = sdk::CastMediaPlayerStatePlaying;
        return s;
    };
    const auto item = [](const std::string& content) {
        sdk::CastMediaQueueItem i;
        i.mediaInformation.contentID = content;
        return i;
    };
    struct Case {
        const char* what;
        // What the receiver says after the two loads and the pause.
        std::function<void(sdk::RemoteMediaClient&, std::int64_t first, std::int64_t second, std::int64_t pause)> answer;
        std::vector<std::string> sent;
    };
    // Whatever order the answers arrive in, the pause goes to the newest load's session (6). When
    // the newest load is refused, it goes to the last session reported (5).
    const Case cases[] = {
        {"the first load answered, then the second",
         [&](auto& c, auto first, auto second, auto) {
             c.didReceiveMediaStatus(status(5, "a"), first);
             c.didReceiveMediaStatus(status(6, "b"), second);
         },
         {"PAUSE 6"}},
        {"each load's media reported to every sender before its answer",
         [&](auto& c, auto first, auto second, auto) {
             c.didReceiveMediaStatus(status(5, "a"), 0);
             c.didReceiveMediaStatus(status(5, "a"), first);
             c.didReceiveMediaStatus(status(6, "b"), 0);
         },
         {"PAUSE 6"}},
        {"the newest load refused after the first was answered",
         [&](auto& c, auto first, auto second, auto) {
             c.didReceiveMediaStatus(status(5, "a"), first);
             c.didFailRequest(second, ns::Error(sdk::kCastErrorDomain, sdk::CastErrorCodeMediaLoadFailed, "no"));
         },
         {"PAUSE 5"}},
        {"the newest load refused before the first was answered",
         [&](auto& c, auto first, auto second, auto) {
             c.didFailRequest(second, ns::Error(sdk::kCastErrorDomain, sdk::CastErrorCodeMediaLoadFailed, "no"));
             c.didReceiveMediaStatus(status(5, "a"), first);
         },
         {"PAUSE 5"}},
        {"the newest load's answer numbered as the held pause",
         [&](auto& c, auto first, auto, auto pause) {
             c.didReceiveMediaStatus(status(5, "a"), first);
             // The pause has not been sent, so a status carrying its number is not its answer. It
             // counts only as a report of the newest media, which releases the pause.
             c.didReceiveMediaStatus(status(6, "b"), pause);
         },
         {"PAUSE 6"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto channel = std::make_shared<QuietMediaChannel>();
        auto client = std::make_shared<sdk::RemoteMediaClient>(channel);
        auto delegate = std::make_shared<RecordingRequestDelegate>();
        // This load is answered at once, so session 4, with content old, is the media both later
        // loads replace.
        auto before = client->queueLoadItems({item("old")}, 0, 0, sdk::CastMediaRepeatModeOff, {});
        client->didReceiveMediaStatus(status(4, "old"), before->requestID());
        auto first = client->queueLoadItems({item("a")}, 0, 0, sdk::CastMediaRepeatModeOff, {});
        auto second = client->queueLoadItems({item("b")}, 0, 0, sdk::CastMediaRepeatModeOff, {});
        auto pause = client->pause();
        pause->setDelegate(delegate);
        c.answer(*client, first->requestID(), second->requestID(), pause->requestID());
        runUntilIdle();
        EXPECT_EQ(channel->commands, c.sent);
        // Sending the pause does not end it; only an answer to its own number does.
        EXPECT_FALSE(pause->isFinished()) << "it ends with its own answer";
        // Answering with the pause's number now completes it, since it has been sent by this
        // point.
        client->didReceiveMediaStatus(status(7, "b"), pause->requestID());
        EXPECT_EQ(delegate->completed, 1);
    }

    // One load on its way: its answer numbered as the pause held for it
    // finds no such request on the wire; the pause goes out to the new
    // media and waits for its own answer.
    auto channel = std::make_shared<QuietMediaChannel>();
    auto client = std::make_shared<sdk::RemoteMediaClient>(channel);
    // A status numbered 0 sets session 4 without any load or request involved.
    client->didReceiveMediaStatus(status(4, "old"), 0);
    auto load = client->queueLoadItems({item("b")}, 0, 0, sdk::CastMediaRepeatModeOff, {});
    auto pause = client->pause();
    // The status carries the pause's number while the pause is still held. It is read as a report
    // of media b, which sends the pause to session 6 instead of completing it.
    client->didReceiveMediaStatus(status(6, "b"), pause->requestID());
    runUntilIdle();
    EXPECT_FALSE(pause->isFinished());
    EXPECT_EQ(channel->commands, (std::vector<std::string>{"PAUSE 6"}));
    // The load's number was never answered, so it stays open even though its media has been
    // reported.
    EXPECT_FALSE(load->isFinished()) << "nor is the load answered by another request's number";
}

}  // namespace
