#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/Value.h"
#include "model/PlayRequest.h"

namespace vantuo {

// A navigation the router asks of the tab interface: a station page, the
// sleep-timer settings or the alarm settings for a station.
struct VTONavigationRequest {
    enum class Kind { StationPage, SleepTimer, Alarm };
    Kind kind = Kind::StationPage;
    ns::Value station;
    // A station page shows a mini player of its own (the tab's kind and the
    // orientation decide; the root answers).
    bool withStickyPlayer = false;
};

// The tab interface that navigation goes through; it dismisses what it
// presents before it pushes, and knows which page is on top.
class VTOAdSchedulerRoot {
public:
    virtual ~VTOAdSchedulerRoot() = default;
    virtual void showNavigationRequest(const VTONavigationRequest& request) = 0;
    // The selected tab's top screen is the page of an equal station.
    virtual bool isStationPageOnTop(const ns::Value& /*station*/) const { return false; }
    // A station page pushed now shows its own mini player.
    virtual bool stationPageWantsStickyPlayer() const { return false; }
};

// Routes the application-wide play, pause and navigation requests that
// screens post as named notifications, and keeps the free-streaming
// counters in the user defaults. Main thread only.
class VTOAdScheduler {
public:
    // Observes the five request notifications until it is destroyed.
    static std::unique_ptr<VTOAdScheduler> initWithRootViewController(std::weak_ptr<VTOAdSchedulerRoot> root);
    explicit VTOAdScheduler(std::weak_ptr<VTOAdSchedulerRoot> root);
    VTOAdScheduler(const VTOAdScheduler&) = delete;
    VTOAdScheduler& operator=(const VTOAdScheduler&) = delete;

    // A station that is allowed is reported to the tracking services and
    // played through the streamer session; one that is not gets the
    // not-allowed alert.
    void handlePlay(const ns::Notification& notification);
    // Pauses the session's current radio.
    void handlePause(const ns::Notification& notification);
    void handleStationTap(const ns::Notification& notification);
    void handleShowTimer(const ns::Notification& notification);
    void handleShowAlarm(const ns::Notification& notification);
    // "vto_msg_error_blacklist_station" with one "Ok" button.
    void stationNotAllowedAlert();

    std::shared_ptr<VTOAdSchedulerRoot> rootViewController() const { return root_.lock(); }
    // The last navigation asked while no tab interface could show it: an
    // equal station page is not asked twice. The router keeps nothing else
    // between requests (a station's value holds its description and
    // episodes), and nothing at all while the tab interface shows them,
    // since it knows its own stack.
    const std::optional<VTONavigationRequest>& lastUnshownNavigation() const { return lastUnshown_; }

    static constexpr const char* kRemainingPushFreeStreamStartsKey = "VTORemainingPushFreeStreamStarts";
    static constexpr const char* kRemainingPushFreeStreamingSecondsKey = "VTORemainingPushFreeStreamingSeconds";
    static constexpr const char* kRemainingAdFreeStreamStartsKey = "VTORemainingAdFreeStreamStarts";
    static constexpr const char* kRemainingAdFreeStreamingSecondsKey = "VTORemainingAdFreeStreamingSeconds";
    static constexpr const char* kStreamStartTimeKey = "VTOStreamStartTime";

    // One stream start less for each counter that is 1 or more.
    static void decreaseNumberOfFreeStreamStarts();
    // Remembers now as the start of streaming while a seconds counter is 1
    // or more.
    static void startCountingFreeStreamingTime();
    // Takes the streamed seconds since the remembered start off each seconds
    // counter that is 1 or more, and forgets the start.
    static void stopCountingFreeStreamingTime();
    static void setNumberOfAdFreeStreamStartsToAtLeast(std::int64_t starts);
    static void setSecondsOfAdFreeStreamingToAtLeast(std::int64_t seconds);
    // At least one stream start and 120 seconds.
    static void grantAdFreeBonusForPushUser();

    // Whether an audio or video ad display runs (the application answers;
    // none installed: never). Play requests are ignored while one runs.
    static void setAudioVideoDisplayCheck(std::function<bool()> check);
    static bool audioVideoDisplayRunning();

private:
    void navigate(VTONavigationRequest request);

    std::weak_ptr<VTOAdSchedulerRoot> root_;
    std::optional<VTONavigationRequest> lastUnshown_;
    std::vector<ns::NotificationCenter::Token> observations_;
};

}  // namespace vantuo
