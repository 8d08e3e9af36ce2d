/*
 * Keeps the free-start and free-seconds counters in the user defaults, and routes five app-wide
 * request notifications to member handlers. Play requests are dropped while the installed
 * ad-display check reports that one is running. Allowed stations are logged to tracking and played
 * through the streamer session. Navigation goes to the root when it is alive; otherwise the latest
 * request is kept, which prevents the same station page from being asked for twice.
 */
#include "playback/VTOAdScheduler.h"

#include <optional>

#include "foundation/Clock.h"
#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "foundation/SingletonResets.h"
#include "foundation/UserDefaults.h"
#include "model/EntityManager.h"
#include "playback/VTORadioStreamer.h"
#include "playback/VTOStreamerSession.h"
#include "sdk/EventAnalytics.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/AlertHandler.h"
#include "ui/AlertPresenter.h"

namespace vantuo {

namespace {

// Never goes below zero: 1 becomes 0, and 0 stays 0.
void decrease(const char* key) {
    auto& defaults = ns::UserDefaults::standard();
    const auto value = defaults.integerForKey(key);
    if (value >= 1) defaults.set(key, ns::Value(static_cast<long long>(value - 1)));
}

// The gate reads the integer value, but the subtraction uses the double value, so 30 left with 45
// elapsed stores -15.
void subtractSeconds(const char* key, double elapsed) {
    auto& defaults = ns::UserDefaults::standard();
    if (defaults.integerForKey(key) >= 1) defaults.set(key, ns::Value(defaults.doubleForKey(key) - elapsed));
}

// Only raises the value: 3 stays 3 when at least 1 is asked, and 0 becomes 1.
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
        // The start is stored when either seconds counter is 1 or more; with both, it is written
        // twice with nearly the same time.
        if (defaults.integerForKey(key) >= 1) defaults.set(kStreamStartTimeKey, ns::Value(ns::Clock::current().wallTime()));
    }
}

void VTOAdScheduler::stopCountingFreeStreamingTime() {
    auto& defaults = ns::UserDefaults::standard();
    const auto stored = defaults.objectForKey(kStreamStartTimeKey);
    // The start is removed before the elapsed time is computed, so a second stop, or one with a
    // non-date value, subtracts nothing.
    defaults.removeObjectForKey(kStreamStartTimeKey);
    const std::optional<ns::Date> start = stored ? stored->getDate() : std::nullopt;
    if (!start) return;
    // For a start 100 seconds ago, each counter that is 1 or more loses 100.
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

// --- the router -------------------------------------------------------------

std::unique_ptr<VTOAdScheduler> VTOAdScheduler::initWithRootViewController(std::weak_ptr<VTOAdSchedulerRoot> root) {
    return std::make_unique<VTOAdScheduler>(std::move(root));
}

VTOAdScheduler::VTOAdScheduler(std::weak_ptr<VTOAdSchedulerRoot> root) : root_(std::move(root)) {
    auto& center = ns::NotificationCenter::defaultCenter();
    using Handler = void (VTOAdScheduler::*)(const ns::Notification&);
    const std::pair<const char*, Handler> routes[] = {
        {kPlayNotification, &VTOAdScheduler::handlePlay},
        {kPauseNotification, &VTOAdScheduler::handlePause},
        {kStationTapNotification, &VTOAdScheduler::handleStationTap},
        {kShowTimerNotification, &VTOAdScheduler::handleShowTimer},
        {kShowAlarmNotification, &VTOAdScheduler::handleShowAlarm},
    };
    for (const auto& route : routes) {
        const Handler handler = route.second;
        // Each observer captures this, and its token stays in observations_ for the object's
        // lifetime. Only std::exception failures are caught and logged.
        observations_.push_back(center.addObserver(route.first, nullptr, nullptr, [this, handler](const ns::Notification& n) {
            // Nothing a handler throws may unwind into the poster's run loop.
            try {
                (this->*handler)(n);
            } catch (const std::exception& e) {
                ns::Log::error("playback", std::string("a request failed: ") + e.what());
            }
        }));
    }
}

namespace {

// Holds the check in a function-local static so it exists before first use; the registered reset
// sets it back to empty.
std::function<bool()>& audioVideoDisplayCheck() {
    static std::function<bool()> check;
    return check;
}
const bool kResetCheck = ns::SingletonResets::add("VTOAdScheduler.audioVideoDisplayCheck",
                                                  [] { audioVideoDisplayCheck() = nullptr; });

}  // namespace

void VTOAdScheduler::setAudioVideoDisplayCheck(std::function<bool()> check) { audioVideoDisplayCheck() = std::move(check); }

bool VTOAdScheduler::audioVideoDisplayRunning() {
    const auto& check = audioVideoDisplayCheck();
    return check && check();
}

void VTOAdScheduler::handlePlay(const ns::Notification& n) {
    if (audioVideoDisplayRunning()) return;
    const auto request = PlayRequest::fromNotification(n);
    if (!request) return;
    // Finds or creates the local record (and asks the service for it); the
    // record itself is not needed here.
    if (const ns::Value uid = request->uid(); !uid.isNull()) {
        // The uid is passed as an integer, and the lookup runs before the allowed check, so even a
        // station that is not allowed gets its record.
        if (auto em = EntityManager::sharedInstance()) em->stationForID(ns::Value(uid.asInt()));
    }
    if (!request->isAllowed()) {
        stationNotAllowedAlert();
        return;
    }
    sdk::EventAnalytics::shared()->logContentView(
        {"Played Station", "Music", request->subdomainText(), {{"uid", ns::Value(request->uidText())}}});
    VTOPushMessagingTracking::trackPushMessagingCustomEventListenToStation(request->station());
    auto radio = VTOStreamerSession::sharedInstance()->radioWithStation(request->station(), request->podcastEpisodeOrNone());
    if (radio) radio->play();
}

void VTOAdScheduler::handlePause(const ns::Notification&) {
    if (auto radio = VTOStreamerSession::sharedInstance()->radio()) radio->pause();
}

void VTOAdScheduler::stationNotAllowedAlert() {
    auto alert = ui::UIAlertController::alertControllerWithTitle(
        std::nullopt, ns::localized("vto_msg_error_blacklist_station"), ui::UIAlertControllerStyle::Alert);
    alert.addAction(ui::UIAlertAction::actionWithTitle(ns::localized("Ok"), ui::UIAlertActionStyle::Default,
                                                       [](const ui::UIAlertAction&) {}));
    ui::presentAlert(std::move(alert));
}

void VTOAdScheduler::handleStationTap(const ns::Notification& n) {
    // A tap carries a station as a play request does.
    const auto tap = PlayRequest::fromNotification(n, PlayRequest::Report::Quiet);
    if (!tap) return;
    const ns::Value* station = &tap->station();
    // A station tap that is not allowed shows the same alert as a play request.
    if (!tap->isAllowed()) {
        stationNotAllowedAlert();
        return;
    }
    // A page for the station that is already on top is not pushed twice:
    // the tab interface knows its stack; without one the last request
    // stands for it.
    auto root = root_.lock();
    // With a root, it alone decides whether the page is a duplicate. Without one, only an equal
    // station page kept in lastUnshown_ counts.
    if (root) {
        if (root->isStationPageOnTop(*station)) return;
    } else if (lastUnshown_ && lastUnshown_->kind == VTONavigationRequest::Kind::StationPage &&
               lastUnshown_->station == *station) {
        return;
    }
    VTONavigationRequest request{VTONavigationRequest::Kind::StationPage, *station};
    // Without a root, withStickyPlayer is false.
    request.withStickyPlayer = root && root->stationPageWantsStickyPlayer();
    navigate(std::move(request));
}

void VTOAdScheduler::handleShowTimer(const ns::Notification&) {
    navigate({VTONavigationRequest::Kind::SleepTimer, ns::Value()});
}

void VTOAdScheduler::handleShowAlarm(const ns::Notification& n) {
    const auto request = PlayRequest::fromNotification(n, PlayRequest::Report::Quiet);
    // If the notification carries no readable station, the alarm screen is still requested, with a
    // null station.
    navigate({VTONavigationRequest::Kind::Alarm, request ? request->station() : ns::Value()});
}

void VTOAdScheduler::navigate(VTONavigationRequest request) {
    // A shown request clears the kept one; an unshown request replaces any earlier one.
    if (auto root = root_.lock()) {
        lastUnshown_.reset();
        root->showNavigationRequest(request);
    } else {
        lastUnshown_ = std::move(request);
    }
}

}  // namespace vantuo
