/*
 * Drives one cast session through the stages Idle, Connecting, Launching, Connected and Ended.
 * start opens a CastConnection whose callbacks hold only weak references, so events that arrive
 * after the session is destroyed are dropped. opened sends CONNECT and LAUNCH to the platform
 * receiver, and received routes each message by namespace to heartbeat replies, close handling or
 * the receiver and media handlers. A single stage timer bounds connecting and launching, and a
 * self-rescheduling heartbeat timer fails the session after too long a silence. fail and end
 * notify the manager; abandon and finish do not.
 */
#include "sdk/CastChannelSession.h"

#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "sdk/CastMediaWire.h"

namespace sdk {

namespace {

using castwire::kNamespaceConnection;
using castwire::kNamespaceHeartbeat;
using castwire::kNamespaceMedia;
using castwire::kNamespaceReceiver;
using castwire::kPlatformReceiverID;

ns::Error channelSessionError(long code, const std::string& message) { return ns::Error(kCastErrorDomain, code, message); }

double nowOnClock() { return ns::Clock::current().monotonic(); }

// The application entry of a RECEIVER_STATUS for the identifier, if it runs.
const ns::Value* runningApplication(const ns::Value& payload, const std::string& applicationID) {
    // A payload without status.applications, or with something other than an array there, yields
    // no array, so the result is null.
    const auto* applications = payload.get("status").get("applications").getArray();
    if (!applications) return nullptr;
    for (const auto& app : *applications) {
        const auto* id = app.get("appId").getString();
        // The first entry whose appId matches wins; entries without a string appId are skipped.
        if (id && *id == applicationID) return &app;
    }
    return nullptr;
}

}  // namespace

CastChannelSession::CastChannelSession(CastSessionManager& manager, CastSessionPtr session, std::string applicationID)
    : manager_(manager), session_(std::move(session)), applicationID_(std::move(applicationID)) {}

// Closing the connection clears its callbacks and stops its thread. The manager is never told from
// here.
CastChannelSession::~CastChannelSession() {
    cancelTimers();
    if (connection_) connection_->close();
}

std::string CastChannelSession::deviceName() const { return session_->deviceName(); }

void CastChannelSession::start() {
    // A second start, or a start after the session ended, does nothing.
    if (stage_ != Stage::Idle) return;
    stage_ = Stage::Connecting;
    manager_.sessionWillStart(session_);
    // sessionWillStart may call end, which in Connecting goes through fail and sets Ended. The
    // stage is checked again so that no connection is opened for a session that is already over.
    if (stage_ != Stage::Connecting) return;  // a listener ended it
    std::weak_ptr<CastChannelSession> weak = weak_from_this();
    CastConnection::Callbacks callbacks;
    callbacks.opened = [weak] {
        if (auto self = weak.lock()) self->opened();
    };
    callbacks.received = [weak](castwire::CastMessage message) {
        if (auto self = weak.lock()) self->received(message);
    };
    callbacks.failed = [weak](ns::Error error) {
        if (auto self = weak.lock()) self->fail(error);
    };
    const auto& device = session_->device();
    // The timer is armed before the connection exists, so a host that never answers ends in a
    // Timeout failure. An earlier network failure reaches fail through callbacks.failed.
    armStageTimer(CastSessionManager::kConnectTimeout, CastErrorCodeTimeout,
                  deviceName() + " (" + device.address() + ") could not be reached in time");
    connection_ = std::make_unique<CastConnection>(device.host, device.port, std::move(callbacks));
}

void CastChannelSession::armStageTimer(double seconds, long code, std::string message) {
    // Only one stage timer runs at a time. For example, opened replaces the connect timeout with
    // the launch timeout.
    if (stageTimer_) ns::RunLoop::main().cancelTimer(stageTimer_);
    std::weak_ptr<CastChannelSession> weak = weak_from_this();
    stageTimer_ = ns::RunLoop::main().scheduleTimer(nowOnClock() + seconds, 0, [weak, code, message] {
        auto self = weak.lock();
        if (!self) return;
        // The id is cleared before fail, so cancelTimers in finish does not cancel a timer that
        // has already fired.
        self->stageTimer_ = 0;
        self->fail(channelSessionError(code, message));
    });
}

void CastChannelSession::cancelTimers() {
    if (stageTimer_) ns::RunLoop::main().cancelTimer(stageTimer_);
    if (heartbeatTimer_) ns::RunLoop::main().cancelTimer(heartbeatTimer_);
    stageTimer_ = heartbeatTimer_ = 0;
}

void CastChannelSession::send(const char* nameSpace, const std::string& destination, const ns::Value& payload) {
    // Nothing is sent before start or after destruction. After close, the connection itself drops
    // sends.
    if (connection_) connection_->send(castwire::jsonMessage(kSenderID, destination, nameSpace, payload));
}

void CastChannelSession::opened() {
    // Guards against an open that arrives after end or a timeout.
    if (stage_ != Stage::Connecting) return;
    stage_ = Stage::Launching;
    // Silence is counted from the moment the channel opens, not from start.
    lastHeard_ = nowOnClock();
    send(kNamespaceConnection, kPlatformReceiverID, ns::Value::dict({{"type", "CONNECT"}}));
    // The id is kept so that LAUNCH_ERROR and RECEIVER_STATUS replies can be matched to this
    // launch.
    launchRequest_ = nextRequest_++;
    send(kNamespaceReceiver, kPlatformReceiverID,
         ns::Value::dict({{"type", "LAUNCH"}, {"requestId", launchRequest_}, {"appId", applicationID_}}));
    armStageTimer(CastSessionManager::kLaunchTimeout, CastErrorCodeTimeout,
                  deviceName() + " did not start the receiver application in time");
    // The heartbeat chain starts only here and runs until cancelTimers or the session's
    // destruction.
    heartbeat();
}

void CastChannelSession::heartbeat() {
    std::weak_ptr<CastChannelSession> weak = weak_from_this();
    heartbeatTimer_ = ns::RunLoop::main().scheduleTimer(nowOnClock() + CastSessionManager::kHeartbeatInterval, 0, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->heartbeatTimer_ = 0;
        // The check runs only on ticks. If the timeout is T and the last message came at 10, the
        // session fails on the first tick at or after 10 + T.
        if (nowOnClock() - self->lastHeard_ >= CastSessionManager::kHeartbeatTimeout) {
            self->fail(channelSessionError(CastErrorCodeTimeout, self->deviceName() + " stopped answering"));
            return;
        }
        self->send(kNamespaceHeartbeat, kPlatformReceiverID, ns::Value::dict({{"type", "PING"}}));
        self->heartbeat();
    });
}

void CastChannelSession::received(const castwire::CastMessage& message) {
    // Messages seen while Connecting or Ended are ignored. Any message in an active stage, even a
    // binary or malformed one, counts as heard before its type is checked.
    if (stage_ != Stage::Launching && stage_ != Stage::Connected) return;
    lastHeard_ = nowOnClock();
    // Binary payloads belong to namespaces this sender does not use.
    if (message.payloadType != castwire::CastMessage::String) return;
    const auto payload = castwire::jsonPayload(message);
    const std::string* type = payload ? payload->get("type").getString() : nullptr;
    if (!type) {
        fail(channelSessionError(CastErrorCodeProtocolError,
                                 deviceName() + " sent a malformed message on " + message.nameSpace));
        return;
    }
    // PINGs are answered to their sender. PONGs only refresh lastHeard_.
    if (message.nameSpace == kNamespaceHeartbeat) {
        if (*type == "PING")
            send(kNamespaceHeartbeat, message.sourceID, ns::Value::dict({{"type", "PONG"}}));
        return;
    }
    if (message.nameSpace == kNamespaceConnection) {
        // The receiver closed the platform's or the application's channel.
        if (*type == "CLOSE" && (message.sourceID == kPlatformReceiverID || message.sourceID == transportID_))
            fail(channelSessionError(CastErrorCodeApplicationStopped, deviceName() + " closed the session"));
        return;
    }
    if (message.nameSpace == kNamespaceReceiver) {
        handleReceiverMessage(*type, *payload);
        return;
    }
    // Media messages are taken only once Connected and only from the application's transport.
    // Messages from other sources are dropped.
    if (message.nameSpace == kNamespaceMedia && stage_ == Stage::Connected && message.sourceID == transportID_)
        handleMediaMessage(*type, *payload);
}

void CastChannelSession::handleReceiverMessage(const std::string& type, const ns::Value& payload) {
    // A missing requestId reads as 0.
    const std::int64_t requestID = payload.get("requestId").getInt().value_or(0);
    if (stage_ == Stage::Launching) {
        // Errors carrying no requestId (0) are also taken as the launch's answer.
        if ((type == "LAUNCH_ERROR" || type == "INVALID_REQUEST") && (requestID == 0 || requestID == launchRequest_)) {
            const auto* reason = payload.get("reason").getString();
            fail(channelSessionError(CastErrorCodeLaunchFailed,
                                     deviceName() + " refused to start the receiver application" +
                                         (reason ? " (" + *reason + ")" : std::string())));
            return;
        }
        if (type != "RECEIVER_STATUS") return;
        const ns::Value* app = runningApplication(payload, applicationID_);
        const auto* transport = app ? app->get("transportId").getString() : nullptr;
        const auto* sessionID = app ? app->get("sessionId").getString() : nullptr;
        // An empty transport id counts as the application not running yet.
        if (!transport || transport->empty() || !sessionID) {
            // Another status (before the launch took effect), unless it
            // answers the launch itself.
            if (requestID == launchRequest_)
                fail(channelSessionError(CastErrorCodeLaunchFailed,
                                         deviceName() + " did not start the receiver application"));
            return;
        }
        transportID_ = *transport;
        session_->setSessionID(*sessionID);
        send(kNamespaceConnection, transportID_, ns::Value::dict({{"type", "CONNECT"}}));
        // Only the launch timeout is cancelled; the heartbeat keeps running.
        if (stageTimer_) ns::RunLoop::main().cancelTimer(stageTimer_);
        stageTimer_ = 0;
        stage_ = Stage::Connected;
        // The client refers back to this channel only weakly, so the session's lifetime stays with
        // its owner.
        client_ = std::make_shared<RemoteMediaClient>(weak_from_this());
        session_->setRemoteMediaClient(client_);
        // The receiver may already play something in this application.
        send(kNamespaceMedia, transportID_, ns::Value::dict({{"type", "GET_STATUS"}, {"requestId", nextRequest_++}}));
        // Keeps this session alive if a listener drops it during sessionDidStart.
        auto self = shared_from_this();
        manager_.sessionDidStart(session_);
        return;
    }
    // Connected: the application going away ends the session.
    if (type == "RECEIVER_STATUS") {
        const ns::Value* app = runningApplication(payload, applicationID_);
        const auto* sessionID = app ? app->get("sessionId").getString() : nullptr;
        if (!sessionID || *sessionID != session_->sessionID())
            fail(channelSessionError(CastErrorCodeApplicationStopped,
                                     "the receiver application stopped on " + deviceName()));
    }
}

void CastChannelSession::handleMediaMessage(const std::string& type, const ns::Value& payload) {
    if (!client_) return;
    const std::int64_t requestID = payload.get("requestId").getInt().value_or(0);
    // Status broadcasts the receiver sends unasked carry requestId 0.
    if (type == "MEDIA_STATUS") {
        client_->didReceiveMediaStatus(castmedia::mediaStatusFromPayload(payload), requestID);
        return;
    }
    if (type == "LOAD_FAILED" || type == "LOAD_CANCELLED") {
        client_->didFailRequest(requestID, channelSessionError(CastErrorCodeMediaLoadFailed,
                                                               deviceName() + " could not load the stream"));
        return;
    }
    if (type == "INVALID_REQUEST" || type == "INVALID_PLAYER_STATE") {
        const auto* reason = payload.get("reason").getString();
        client_->didFailRequest(requestID, channelSessionError(CastErrorCodeInvalidRequest,
                                                               deviceName() + " refused the request" +
                                                                   (reason ? " (" + *reason + ")" : std::string())));
    }
}

void CastChannelSession::sendQueueLoad(const CastQueueLoad& load, std::int64_t requestID) {
    // Each send method drops requests silently outside Connected. Request ids come from
    // nextRequestID, the same counter that LAUNCH and GET_STATUS use.
    if (stage_ != Stage::Connected) return;
    send(kNamespaceMedia, transportID_, castmedia::queueLoadPayload(load, requestID));
}

void CastChannelSession::sendPlay(std::int64_t mediaSessionID, std::int64_t requestID) {
    if (stage_ != Stage::Connected) return;
    send(kNamespaceMedia, transportID_, castmedia::playbackPayload("PLAY", mediaSessionID, requestID));
}

void CastChannelSession::sendPause(std::int64_t mediaSessionID, std::int64_t requestID) {
    if (stage_ != Stage::Connected) return;
    send(kNamespaceMedia, transportID_, castmedia::playbackPayload("PAUSE", mediaSessionID, requestID));
}

void CastChannelSession::sendStop(std::int64_t mediaSessionID, std::int64_t requestID) {
    if (stage_ != Stage::Connected) return;
    send(kNamespaceMedia, transportID_, castmedia::playbackPayload("STOP", mediaSessionID, requestID));
}

void CastChannelSession::finish() {
    // Setting Ended first makes any later fail or end a no-op. finish itself reports nothing to
    // the manager.
    stage_ = Stage::Ended;
    cancelTimers();
    if (connection_) connection_->close();
    // Requests still waiting on the client fail with Cancelled once the connection is closed.
    if (client_) client_->failAllRequests(channelSessionError(CastErrorCodeCancelled, "the session ended"));
}

void CastChannelSession::fail(const ns::Error& error) {
    // Idle and Ended are ignored, so a second failure, such as a timer firing after a close, is
    // reported at most once.
    if (stage_ == Stage::Ended || stage_ == Stage::Idle) return;
    // The stage before finishing decides the report. Connected leads to sessionDidEnd with the
    // error; any earlier stage leads to sessionDidFailToStart.
    const bool wasConnected = stage_ == Stage::Connected;
    // A listener may release the session inside a manager call, so a strong reference is held
    // across them.
    auto self = shared_from_this();
    // sessionWillEnd runs before finish, so listeners still see a live channel and client.
    if (wasConnected) manager_.sessionWillEnd(session_);
    finish();
    if (wasConnected)
        manager_.sessionDidEnd(session_, error);
    else
        manager_.sessionDidFailToStart(session_, error);
}

void CastChannelSession::end(bool stopApplication) {
    if (stage_ == Stage::Ended || stage_ == Stage::Idle) return;
    // Ending while Connecting or Launching is a cancellation, reported as a failure to start.
    if (stage_ != Stage::Connected) {
        fail(channelSessionError(CastErrorCodeCancelled, "connecting to " + deviceName() + " was cancelled"));
        return;
    }
    auto self = shared_from_this();
    manager_.sessionWillEnd(session_);
    // STOP and both CLOSEs are queued before finish closes the connection. The connection's thread
    // spends a short while handing queued messages over before it shuts down.
    if (stopApplication)
        send(kNamespaceReceiver, kPlatformReceiverID,
             ns::Value::dict({{"type", "STOP"}, {"requestId", nextRequest_++}, {"sessionId", session_->sessionID()}}));
    send(kNamespaceConnection, transportID_, ns::Value::dict({{"type", "CLOSE"}}));
    send(kNamespaceConnection, kPlatformReceiverID, ns::Value::dict({{"type", "CLOSE"}}));
    finish();
    // No error marks an end the listener asked for.
    manager_.sessionDidEnd(session_, std::nullopt);
}

void CastChannelSession::abandon() {
    // Unlike finish, this leaves the client's pending requests as they are and notifies no one.
    stage_ = Stage::Ended;
    cancelTimers();
    if (connection_) connection_->close();
}

}  // namespace sdk
