#include "playback/VTOAdScheduler.h"

#include <optional>

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"

namespace {

void decrease(const char* key) {
    auto& defaults = ns::UserDefaults::standard();
    const auto value = defaults.integerForKey(key);
    if (value >= 1) defaults.set(key, ns::Value(static_cast<long long>(value - 1)));
}

void subtractSeconds(const char* key, double elapsed) {
    auto& defaults = ns::UserDefaults::standard();
    if (defaults.integerForKey(key) >= 1) defaults.set(key, ns::Value(defaults.doubleForKey(key) - elapsed));
}

void raiseTo(const char* key, std::int64_t atLeast) {
    auto& defaults = ns::UserDefaults::standard();
    if (defaults.integerForKey(key) < atLeast) defaults.set(key, ns::Value(static_cast<long long>(atLeast)));
}

}  // namespace

void VTOAdScheduler::decreaseNumberOfFreeStreamStarts() {
    decrease(kRemainingAdFreeStreamStartsKey);
    decrease(kRemainingPushFreeStreamStartsKey);
}

void VTOAdScheduler::startCountingFreeStreamingTime() {
    auto& defaults = ns::UserDefaults::standard();
    for (const char* key : {kRemainingAdFreeStreamingSecondsKey, kRemainingPushFreeStreamingSecondsKey}) {
        if (defaults.integerForKey(key) >= 1) defaults.set(kStreamStartTimeKey, ns::Value(ns::Clock::current().wallTime()));
    }
}

void VTOAdScheduler::stopCountingFreeStreamingTime() {
    auto& defaults = ns::UserDefaults::standard();
    const auto stored = defaults.objectForKey(kStreamStartTimeKey);
    defaults.removeObjectForKey(kStreamStartTimeKey);
    const std::optional<ns::Date> start = stored ? stored->getDate() : std::nullopt;
    if (!start) return;
    const double elapsed = ns::Clock::current().wallTime().timeIntervalSince(*start);
    subtractSeconds(kRemainingAdFreeStreamingSecondsKey, elapsed);
    subtractSeconds(kRemainingPushFreeStreamingSecondsKey, elapsed);
}

void VTOAdScheduler::setNumberOfAdFreeStreamStartsToAtLeast(std::int64_t starts) {
    raiseTo(kRemainingAdFreeStreamStartsKey, starts);
}

void VTOAdScheduler::setSecondsOfAdFreeStreamingToAtLeast(std::int64_t seconds) {
    raiseTo(kRemainingAdFreeStreamingSecondsKey, seconds);
}

void VTOAdScheduler::grantAdFreeBonusForPushUser() {
    setNumberOfAdFreeStreamStartsToAtLeast(1);
    setSecondsOfAdFreeStreamingToAtLeast(120);
}
