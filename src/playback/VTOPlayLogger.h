#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Value.h"
#include "playback/VTOStopWatch.h"
#include "playback/engine/QZRadio.h"
#include "rx/Disposable.h"

namespace vantuo {

// One play log as the web service receives it ("user/playlog").
struct VTOPlayLog {
    std::string station;       // the station's uid
    std::string status;        // "Trying to connect...", "Stream started to play", ...
    std::uint64_t reconnect = 0;
    std::string streamURL;     // the address the engine plays (after a playlist)
    std::string stationType;   // "stream" or "podcast"
    std::uint64_t waitTime = 0;      // milliseconds
    std::string streamFormat;  // "VBR", "CBR" or "Unknown"
    std::uint64_t playbackTime = 0;  // milliseconds
};

// What the play logger asks of the rest of the application. The defaults
// go through VTOUserStore::sharedStore(), EntityManager::sharedInstance() and
// VTOAnalyticsHelper::sharedInstance(); tests install their own.
struct VTOPlayLoggerServices {
    // Fire and forget: the reply and its errors are ignored.
    std::function<void(const VTOPlayLog& log)> postPlayLog;
    std::function<void(const std::string& subdomain)> userStoppedStation;
    std::function<void(const ns::Value& station)> pushStreamPlayEvent;
};

// Logs one radio streamer's playback to the web service: connection
// attempts, the start, stalls that end in playing again, failures and a
// heartbeat every 60 seconds while playing. When the stream stops it tells
// the local store that the listener stopped the station. Its connection
// counter steers the streamer's start time-out and its one silent replay.
// Main thread only.
class VTOPlayLogger : public std::enable_shared_from_this<VTOPlayLogger> {
public:
    static constexpr const char* kStatusTryingToConnect = "Trying to connect...";
    static constexpr const char* kStatusStartedToPlay = "Stream started to play";
    static constexpr const char* kStatusInterrupted = "Stream interrupted";
    static constexpr const char* kStatusConnectionFailed = "Connection failed";
    static constexpr const char* kStatusHeartbeat = "Heartbeat";
    static constexpr double kHeartbeatInterval = 60.0;

    // radio may be null (a streamer without an engine radio); the station is
    // a VTOStation or a play-info station dictionary, read by key ("uid",
    // "type", "subdomain").
    static std::shared_ptr<VTOPlayLogger> initWithRadio(std::shared_ptr<QZRadio> radio, ns::Value station);
    ~VTOPlayLogger();

    // After the streamer handled a state report: logs the radio's current
    // state.
    void radioStateChanged();
    // The streamer's start time-out fired: logged as a failure.
    void timeout();
    // One tick of the heartbeat while playing.
    void heartbeat();
    void postPlaylogForState(int state, bool heartbeat);

    // Connection attempts minus one: -1 at start, +1 at each connecting
    // state.
    std::int64_t reconnectCounter() const { return reconnectCounter_; }
    const std::shared_ptr<QZRadio>& qzRadio() const { return qzRadio_; }
    const ns::Value& station() const { return station_; }
    int previousState() const { return previousState_; }
    bool interrupted() const { return interrupted_; }
    std::uint64_t playbackTime() const { return playbackTime_; }
    const VTOStopWatch& waitTimer() const { return waitTimer_; }
    const VTOStopWatch& playbackTimer() const { return playbackTimer_; }
    bool isHeartbeatRunning() const { return heartbeatDisposable_ && !heartbeatDisposable_.isDisposed(); }
    // How often the time-out was logged (diagnostics, tests).
    unsigned timeoutCount() const { return timeoutCount_; }

    static void setServices(VTOPlayLoggerServices services);
    static VTOPlayLoggerServices services();

    VTOPlayLogger(std::shared_ptr<QZRadio> radio, ns::Value station);

private:
    void armHeartbeat();
    void cancelHeartbeat();
    void send(const char* status, std::uint64_t playbackTime, const std::string& uid, const std::string& url,
              const std::string& method, double waitTime, const std::string& format);

    std::shared_ptr<QZRadio> qzRadio_;
    ns::Value station_;
    VTOStopWatch waitTimer_;
    VTOStopWatch playbackTimer_;
    std::uint64_t playbackTime_ = 0;
    bool interrupted_ = false;
    int previousState_ = kRadioStateStopped;
    rx::Disposable heartbeatDisposable_;
    std::int64_t reconnectCounter_ = -1;
    unsigned timeoutCount_ = 0;
};

}  // namespace vantuo
