#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Value.h"
#include "playback/engine/QZRadio.h"

// Logs one radio streamer's playback to the web service and counts its
// connection attempts, which steer the streamer's start time-out and its
// one silent replay.
//
// This is the interface the radio streamer relies on; the counter is kept
// here, the play logs themselves are sent by the full logger.
class VTOPlayLogger : public std::enable_shared_from_this<VTOPlayLogger> {
public:
    // radio may be null (a streamer without an engine radio).
    static std::shared_ptr<VTOPlayLogger> initWithRadio(std::shared_ptr<QZRadio> radio, ns::Value station);
    virtual ~VTOPlayLogger() = default;

    // After the streamer handled a state report: logs the radio's current
    // state.
    void radioStateChanged();
    // The streamer's start time-out fired.
    void timeout();

    // Connection attempts minus one: -1 at start, +1 at each connecting
    // state.
    std::int64_t reconnectCounter() const { return reconnectCounter_; }
    const std::shared_ptr<QZRadio>& qzRadio() const { return qzRadio_; }
    const ns::Value& station() const { return station_; }
    int previousState() const { return previousState_; }
    // How often the time-out was logged (diagnostics, tests).
    unsigned timeoutCount() const { return timeoutCount_; }

    VTOPlayLogger(std::shared_ptr<QZRadio> radio, ns::Value station);

private:
    void postPlaylogForState(int state, bool heartbeat);

    std::shared_ptr<QZRadio> qzRadio_;
    ns::Value station_;
    int previousState_ = kRadioStateStopped;
    std::int64_t reconnectCounter_ = -1;
    unsigned timeoutCount_ = 0;
};
