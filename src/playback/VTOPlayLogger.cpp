#include "playback/VTOPlayLogger.h"

std::shared_ptr<VTOPlayLogger> VTOPlayLogger::initWithRadio(std::shared_ptr<QZRadio> radio, ns::Value station) {
    return std::make_shared<VTOPlayLogger>(std::move(radio), std::move(station));
}

VTOPlayLogger::VTOPlayLogger(std::shared_ptr<QZRadio> radio, ns::Value station)
    : qzRadio_(std::move(radio)), station_(std::move(station)) {}

void VTOPlayLogger::radioStateChanged() {
    postPlaylogForState(qzRadio_ ? qzRadio_->radioState() : kRadioStateStopped, false);
}

void VTOPlayLogger::timeout() {
    ++timeoutCount_;
    postPlaylogForState(kRadioStateError, false);
}

void VTOPlayLogger::postPlaylogForState(int state, bool heartbeat) {
    if (heartbeat) {
        previousState_ = kRadioStatePlaying;
        return;
    }
    if (state == kRadioStateConnecting) ++reconnectCounter_;
    previousState_ = state;
}
