/*
 * Opens the full-screen player after an idle delay while docking conditions hold. reset re-arms a
 * one-shot timer, but resets within two seconds of the last one from any instance are dropped
 * through a shared timestamp. When the timer fires, the owner's presentsNothing check runs first,
 * then conditionsHold, which reads the settings, the current audio route and the battery state,
 * and only then the present callback.
 */
#include "app/VTODockingModeTimer.h"

#include <cmath>
#include <memory>

#include "audio/AudioSession.h"
#include "device/Device.h"
#include "foundation/Clock.h"
#include "foundation/SingletonResets.h"
#include "foundation/UserDefaults.h"
#include "playback/VTOStreamer.h"
#include "playback/VTOStreamerSession.h"

namespace vantuo {

namespace {

constexpr double kMinimumResetInterval = 2.0;
constexpr double kDefaultDelay = 20.0;
// Passed as the timer's tolerance.
constexpr double kTolerance = 0.5;

// Shared by every tab interface, as the reset time is a class-wide value.
std::optional<ns::Date>& lastReset() {
    static std::optional<ns::Date> value;
    return value;
}

// Registered at static initialization so test resets clear the shared timestamp; the constructor's
// void cast only names the variable.
const bool kReset = ns::SingletonResets::add("VTODockingModeTimer", [] { VTODockingModeTimer::resetLastResetForTesting(); });

}  // namespace

VTODockingModeTimer::VTODockingModeTimer(std::function<bool()> presentsNothing, std::function<void()> present)
    : presentsNothing_(std::move(presentsNothing)), present_(std::move(present)) {
    (void)kReset;
}

VTODockingModeTimer::~VTODockingModeTimer() {
    if (timer_) timer_->invalidate();
}

void VTODockingModeTimer::resetLastResetForTesting() { lastReset().reset(); }

double VTODockingModeTimer::delay() {
    const double stored = ns::UserDefaults::standard().doubleForKey(kVTODockingModeDelayKey);
    // For example, a stored 0, 0.5 or NaN gives 20, and a stored 45 gives 45.
    return stored < 1 || !std::isfinite(stored) ? kDefaultDelay : stored;
}

void VTODockingModeTimer::reset() {
    const ns::Date now = ns::Clock::current().wallTime();
    auto& last = lastReset();
    // A dropped reset leaves this instance's timer as it was, even when the last reset came from
    // another instance. For example, with the last reset at 10.0, a reset at 11.5 is dropped and
    // one at 12.0 re-arms. fabs makes a clock that moved backwards fall inside the window as well.
    if (last && std::fabs(now.timeIntervalSince(*last)) < kMinimumResetInterval) return;
    last = now;
    if (timer_) timer_->invalidate();
    // The destructor invalidates the timer, so the block never outlives
    // this object.
    timer_ = ns::Timer::scheduled(
        delay(), false, [this](ns::Timer&) { fired(); }, kTolerance);
}

void VTODockingModeTimer::fired() {
    // A missing callback counts as nothing presented.
    if (presentsNothing_ && !presentsNothing_()) return;
    if (!conditionsHold()) return;
    if (present_) present_();
}

bool VTODockingModeTimer::conditionsHold() {
    // The settings' master switch also gates the timer: with docking mode
    // off the player must not open by itself.
    if (!dockingModeEnabled()) return false;
    auto radio = VTOStreamerSession::sharedInstance()->radio();
    if (!radio || radio->playState() != kRadioStatePlaying) return false;
    return isHeadphonesPluggedIn() && isPhoneCharging();
}

bool VTODockingModeTimer::dockingModeEnabled() {
    auto value = ns::UserDefaults::standard().objectForKey(kVTODockingModeSwitchKey);
    // An absent key means on; a stored value decides through asBool.
    return !value || value->asBool();
}

bool VTODockingModeTimer::isHeadphonesPluggedIn() {
    auto route = au::AudioSession::sharedInstance().currentRoute();
    if (!route) return false;
    auto& defaults = ns::UserDefaults::standard();
    // The first docking-type output decides, even when its switch is off; later outputs are not
    // consulted.
    for (const auto& output : route->outputs()) {
        if (output.portType == au::AVAudioSessionPortHeadphones) return defaults.boolForKey(kVTOHeadSetSwitchKey);
        if (output.portType == au::AVAudioSessionPortLineOut) return defaults.boolForKey(kVTOLineInSwitchKey);
        if (output.portType == au::AVAudioSessionPortCarAudio) return defaults.boolForKey(kVTOCarAudioSwitchKey);
    }
    return false;
}

bool VTODockingModeTimer::isPhoneCharging() {
    // Monitoring is switched on before each read.
    device::Device::setBatteryMonitoringEnabled(true);
    return device::Device::batteryState() != device::BatteryState::Unplugged;
}

}  // namespace vantuo
