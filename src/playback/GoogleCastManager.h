#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Date.h"
#include "foundation/NotificationCenter.h"
#include "foundation/URL.h"
#include "foundation/Value.h"
#include "media/MPVolumeView.h"
#include "sdk/Cast.h"

namespace vantuo {

// Posted (sender: the manager; userInfo {"message": a sentence for the
// listener}) when the receiver refused a play or pause, or left it
// unanswered, and the application went back to what the receiver does.
inline constexpr const char* kCastPlaybackRefusedNotification = "VTOCastPlaybackRefusedNotification";

// Hands the station or episode the listener plays to a cast receiver: it
// follows every play and pause request, loads the current stream onto the
// receiver while a session is connected, turns the phone's own volume down
// while the receiver plays and back up when the session ends, and reports
// cast events to the tracking helper. Local playback goes on. A play or
// pause the receiver refuses or leaves unanswered puts the application
// back to what the receiver does (the play request or pause posted again,
// for the router and every play button) and says so
// (kCastPlaybackRefusedNotification). Main thread only.
class GoogleCastManager : public sdk::CastLoggerDelegate,
                          public sdk::CastRequestDelegate,
                          public sdk::CastSessionManagerListener,
                          public sdk::CastPlaybackHandler,
                          public std::enable_shared_from_this<GoogleCastManager> {
public:
    // The receiver application: the receivers' own media player, which
    // plays a plain stream address. A setting (the environment's
    // VANTUO_CAST_APP_ID, else the user default below) names another one,
    // as eight upper-case hexadecimal digits.
    static constexpr const char* kDefaultReceiverApplicationID = "CC1AD845";
    static constexpr const char* kReceiverApplicationIDDefaultsKey = "VTOCastReceiverApplicationID";
    static std::string receiverApplicationID();
    // Shown on the receiver for a station without any logo.
    static constexpr const char* kFallbackLogoURL = "https://www.vantuo.example/wp-content/uploads/2017/02/logo_white.png";

    // Made once: context, logging, notifications.
    static std::shared_ptr<GoogleCastManager> sharedInstance();
    static void resetSharedForTesting();

    // A play request's user info ("station", optionally "podcastEpisode").
    // A request without one, or for a station that is not allowed, is
    // ignored.
    void play(const ns::Value& userInfo);
    void pause();
    void loadStreamOnDevice();
    void castDeviceDidChange();
    void silenceDeviceVolume();
    void restoreDeviceVolume();
    void reportCastButtonAnalytics();

    // sdk::CastSessionManagerListener
    void sessionManagerDidStartCastSession(sdk::CastSessionManager&, const sdk::CastSessionPtr&) override;
    void sessionManagerDidEndSession(sdk::CastSessionManager&, const sdk::CastSessionPtr&,
                                     const std::optional<ns::Error>& error) override;
    void sessionManagerDidFailToStartSession(sdk::CastSessionManager&, const sdk::CastSessionPtr&,
                                             const ns::Error& error) override;
    // sdk::CastRequestDelegate
    void requestDidComplete(sdk::CastRequest&) override;
    void requestDidFailWithError(sdk::CastRequest&, const ns::Error& error) override;
    // sdk::CastPlaybackHandler: play and pause in the cast controls are
    // the application's play and pause requests, so that local playback,
    // the play buttons and the receiver keep one state.
    bool castControlsRequestPlay() override;
    bool castControlsRequestPause() override;
    // sdk::CastLoggerDelegate: the framework's messages are discarded.
    void logMessage(const std::string&, int, const std::string&, const std::string&) override {}

    const ns::Value& stationStatus() const { return stationStatus_; }
    const std::optional<std::string>& streamBestUrl() const { return streamBestUrl_; }
    const std::optional<std::string>& contentType() const { return contentType_; }
    const std::optional<ns::URL>& stationLogoUrl() const { return stationLogoUrl_; }
    const std::optional<std::string>& nowPlaying() const { return nowPlaying_; }
    const std::optional<std::string>& stationName() const { return stationName_; }
    bool isPodCast() const { return isPodCast_; }
    const std::optional<ns::Date>& lastPodcastStartTime() const { return lastPodcastStartTime_; }
    float volumeBeforeGoogleCast() const { return volumeBeforeGoogleCast_; }

    GoogleCastManager() = default;

private:
    void setupGoogleCastContext();
    void setupGoogleCastLogging();
    void setupGoogleCastNotifications();
    void handlePlay(const ns::Value& userInfo, bool resent);
    // Play or pause on the receiver, followed up when it fails.
    void askReceiver(bool play);
    void followSoon(long code);
    void followReceiver(const sdk::CastRequestPtr& failed, long code);
    void loadEnded(const sdk::CastRequest& request);
    void tellRefusal(const std::string& deviceName, long code);
    std::shared_ptr<media::MPVolumeSlider> volumeSlider() const;
    static sdk::CastSessionPtr currentSession();
    static void clickEvent(const std::string& content);

    ns::Value stationStatus_;
    std::optional<std::string> streamBestUrl_;
    std::optional<std::string> contentType_;
    std::optional<ns::URL> stationLogoUrl_;
    std::optional<std::string> nowPlaying_;
    std::optional<std::string> stationName_;
    bool isPodCast_ = false;
    std::optional<ns::Date> lastPodcastStartTime_;
    float volumeBeforeGoogleCast_ = 0;
    // While the manager posts the stored request again itself.
    bool repostingStoredRequest_ = false;
    // The last play or pause asked of the receiver, and which it was.
    sdk::CastRequestPtr playbackRequest_;
    bool playbackAsksPlay_ = false;
    // The last load, while the receiver has not answered it, and the
    // failed play or pause that waits for it: the load's answer tells what
    // the receiver does.
    sdk::CastRequestPtr loadRequest_;
    std::optional<long> followAfterLoad_;
    // While the manager posts the play or pause that brings the application
    // to the receiver's state: the receiver is not asked again.
    bool followingReceiver_ = false;
    std::unique_ptr<media::MPVolumeView> volumeView_;
    std::vector<ns::NotificationCenter::Token> observations_;
};

}  // namespace vantuo
