#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/RunLoop.h"
#include "sdk/Cast.h"
#include "sdk/CastConnection.h"

namespace sdk {

// One session over a receiver's cast channel, for the session manager:
// connects (TLS), opens the virtual connection to the receiver's platform,
// launches the receiver application, connects to it and then carries the
// media client's requests. Pings the receiver every kHeartbeatInterval and
// answers its pings; silence for kHeartbeatTimeout, a closed connection,
// a refused launch or a message that is not the protocol ends it through
// the manager's failure path (did fail to start before it connected, did
// end with an error after). Main thread.
class CastChannelSession : public CastMediaChannel, public std::enable_shared_from_this<CastChannelSession> {
public:
    static constexpr const char* kSenderID = "sender-0";

    CastChannelSession(CastSessionManager& manager, CastSessionPtr session, std::string applicationID);
    ~CastChannelSession() override;

    void start();
    // The listener ends the session; with stopApplication the receiver
    // application is stopped as well.
    void end(bool stopApplication);
    // The manager goes away: close without telling anyone.
    void abandon();

    // CastMediaChannel
    std::int64_t nextRequestID() override { return nextRequest_++; }
    void sendQueueLoad(const CastQueueLoad& load, std::int64_t requestID) override;
    void sendPlay(std::int64_t mediaSessionID, std::int64_t requestID) override;
    void sendPause(std::int64_t mediaSessionID, std::int64_t requestID) override;
    void sendStop(std::int64_t mediaSessionID, std::int64_t requestID) override;

private:
    enum class Stage { Idle, Connecting, Launching, Connected, Ended };

    void opened();
    void received(const castwire::CastMessage& message);
    void handleReceiverMessage(const std::string& type, const ns::Value& payload);
    void handleMediaMessage(const std::string& type, const ns::Value& payload);
    void send(const char* nameSpace, const std::string& destination, const ns::Value& payload);
    // The failure path for the stage the session is in.
    void fail(const ns::Error& error);
    void finish();
    void armStageTimer(double seconds, long code, std::string message);
    void cancelTimers();
    void heartbeat();
    std::string deviceName() const;

    CastSessionManager& manager_;
    CastSessionPtr session_;
    std::string applicationID_;
    std::unique_ptr<CastConnection> connection_;
    std::shared_ptr<RemoteMediaClient> client_;
    Stage stage_ = Stage::Idle;
    std::int64_t nextRequest_ = 1;
    std::int64_t launchRequest_ = 0;
    std::string transportID_;
    ns::RunLoop::TimerId stageTimer_ = 0;
    ns::RunLoop::TimerId heartbeatTimer_ = 0;
    double lastHeard_ = 0;
};

}  // namespace sdk
