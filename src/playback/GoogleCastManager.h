#pragma once

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/URL.h"
#include "foundation/Value.h"
#include "media/MPVolumeView.h"
#include "sdk/Cast.h"
#include "ui/core/UIAppearance.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIFont.h"

namespace vantuo {

class VTORadioStreamer;

// Posted (sender: the manager; userInfo {"message": a sentence for the
// listener}) when the application went back to what the receiver does
// against the listener's last request: the receiver refused a station, a
// play or a pause, left it unanswered, or another sender changed what it
// plays.
inline constexpr const char* kCastPlaybackRefusedNotification = "VTOCastPlaybackRefusedNotification";

// In a pause request's user info (true): the sleep timer ended the
// listening. A receiver that plays on after that pause (it refused it, left
// it unanswered, or cannot pause what it plays) has its media stopped, so
// that a listener asleep by it is not woken.
inline constexpr const char* kPauseEndsListeningKey = "endsListening";

// The application's look for what the cast layer draws. The palette and
// the full-screen player live above this layer, so the application hands
// them over at launch, before the manager is made
// (GoogleCastManager::setAppearance).
struct CastAppearance {
    ui::UIColorPtr backgroundColor;  // the device control's background
    ui::UIColorPtr highlightColor;   // its buttons' text and icons, and every slider's minimum track
    ui::UIFontPtr buttonFont;        // its buttons' text
    // The full-screen player: a slider inside it has a white minimum track.
    ui::UIAppearanceStore::Matcher fullscreenPlayer;
};

// Hands the station or episode the listener plays to a cast receiver: it
// follows every play and pause request, loads the current stream onto the
// receiver while a session is connected, turns the phone's own volume down
// while the receiver plays and back up when the session ends, and reports
// cast events to the tracking helper. Local playback goes on. Once its
// requests have settled, the application shows what the receiver plays:
// every media status of the session is followed (the station's play
// request, the station before, or a pause posted again, for the router and
// every play button), and where that goes against the listener's last
// request the listener is told (kCastPlaybackRefusedNotification). Main
// thread only.
class GoogleCastManager : public sdk::CastLoggerDelegate,
                          public sdk::CastRequestDelegate,
                          public sdk::CastSessionManagerListener,
                          public sdk::CastPlaybackHandler,
                          public sdk::RemoteMediaClientListener,
                          public std::enable_shared_from_this<GoogleCastManager> {
public:
    // The receiver application: the receivers' own media player, which
    // plays a plain stream address. A setting (the environment's
    // VANTUO_CAST_APP_ID, else the user default below) names another one,
    // as eight upper-case hexadecimal digits.
    static constexpr const char* kDefaultReceiverApplicationID = "CC1AD845";
    static constexpr const char* kReceiverApplicationIDDefaultsKey = "VTOCastReceiverApplicationID";
    static std::string receiverApplicationID();
    // The home keeps what this program cast last: the receiver, its
    // application's session, the media session the receiver gave that
    // load and the play request. A window opened again and cast to the
    // same receiver takes that media back, as it plays or holds it, without
    // loading it again; media that another sender loaded since (a new
    // media session, or a new application session) is not taken.
    static constexpr const char* kCastRecordDefaultsKey = "VTOCastSessionOfThisHome";
    // Shown on the receiver for a station without any logo.
    static constexpr const char* kFallbackLogoURL = "https://www.vantuo.example/wp-content/uploads/2017/02/logo_white.png";

    // Made once: context, logging, notifications, appearance.
    static std::shared_ptr<GoogleCastManager> sharedInstance();
    static void resetSharedForTesting();
    // The look the set-up gives the cast screens and the sliders; without
    // one they keep their own.
    static void setAppearance(CastAppearance appearance);

    // A play request's user info ("station", optionally "podcastEpisode").
    // A request without one, or for a station that is not allowed, is
    // ignored.
    void play(const ns::Value& userInfo);
    // `endsListening`: the sleep timer's end (see kPauseEndsListeningKey).
    void pause(bool endsListening = false);
    // Loads what the listener plays onto the receiver, at `position`
    // seconds (an episode's).
    void loadStreamOnDevice(double position = 0);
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
    // sdk::RemoteMediaClientListener: what the receiver reports, whoever
    // asked for it.
    void remoteMediaClientDidUpdateMediaStatus(sdk::RemoteMediaClient&,
                                               const std::optional<sdk::CastMediaStatus>&) override;
    // sdk::CastLoggerDelegate: the framework's messages are discarded.
    void logMessage(const std::string&, int, const std::string&, const std::string&) override {}

    const ns::Value& stationStatus() const { return stationStatus_; }
    const std::optional<std::string>& streamBestUrl() const { return streamBestUrl_; }
    const std::optional<std::string>& contentType() const { return contentType_; }
    const std::optional<ns::URL>& stationLogoUrl() const { return stationLogoUrl_; }
    const std::optional<std::string>& nowPlaying() const { return nowPlaying_; }
    const std::optional<std::string>& stationName() const { return stationName_; }
    bool isPodCast() const { return isPodCast_; }
    float volumeBeforeGoogleCast() const { return volumeBeforeGoogleCast_; }

    GoogleCastManager() = default;

private:
    void setupGoogleCastContext();
    void setupGoogleCastLogging();
    void setupGoogleCastNotifications();
    static void setupGoogleCastAppearance();
    // False for a request that is not cast (none, not allowed, no stream).
    // At the session's start what the listener plays or paused here moves
    // to the receiver.
    bool handlePlay(const ns::Value& userInfo, bool atSessionStart);
    void storeStation(const ns::Value& station, std::int64_t episode, const std::string& url);
    // Play or pause on the receiver; false without a media client.
    bool askReceiver(bool play);
    // The play, pause or stop now asked: its outcome is the one followed.
    void followPlaybackRequest(sdk::CastRequestPtr request);
    // The sleep timer's pause left the receiver playing: its media ends.
    void stopWhatPlaysOn(sdk::RemoteMediaClient& client, const std::string& deviceName);
    void requestEnded(const sdk::CastRequest& request, long outcome);
    void followSoon();
    // Brings the application to what the receiver does with this
    // application's media, once nothing it asked for is on its way.
    void followReceiver();
    // Which load a media on the receiver came from: its address, and the
    // station and episode the load was for, which the load gives the media
    // as custom data and the receiver reports back with it. Two stations
    // may share one address.
    struct CastIdentity {
        std::string url;
        std::string station;  // the station's uid as text
        std::int64_t episode = -1;
        bool operator==(const CastIdentity&) const = default;
    };
    // A play of the media the receiver holds paused (or that our load
    // brings) resumes it where it stands: a load would start an episode
    // again.
    bool resumes(const CastIdentity& identity) const;
    // Where the listener stands in the episode: where the receiver stood
    // when the last session ended (and the local radio went on from there),
    // else the local radio's played time when it is that episode's.
    double positionHeard(const CastIdentity& identity) const;
    // The session ends: where the receiver stood in what it held.
    void noteWhereTheReceiverStood(const sdk::CastSession& session);
    static CastIdentity castIdentity(const ns::Value& station, std::int64_t episode, const std::string& url);
    static ns::Value customData(const CastIdentity& identity);
    // The media is that load's. Media without the identity is that of the
    // load whose answer named its media session (a receiver that drops
    // custom data), else (another sender's) known by its address only.
    bool holds(const sdk::CastMediaStatus& status, const CastIdentity& identity) const;
    // A status that answers one of this session's loads, in time or after
    // its bound, names that load's media session.
    void noteMediaSession(const sdk::CastMediaStatus& status);
    // The home's record of the media this program cast (see
    // kCastRecordDefaultsKey): kept while the receiver holds it, read at a
    // session's start, and taken back with the first status that names it.
    void recordCast(const sdk::CastSession& session, const sdk::CastMediaStatus& status);
    void forgetRecordedCast();
    void readRecordedCast(const sdk::CastSession& session);
    bool takeBack(const std::optional<sdk::CastMediaStatus>& status);
    void rememberCast(const CastIdentity& identity, const ns::Value& request);
    // The cast the status's media came from, the newest one when only its
    // address tells.
    const std::pair<CastIdentity, ns::Value>* castFor(const sdk::CastMediaStatus& status) const;
    // The receiver holds that station paused: the application shows it so,
    // without playing it here first.
    void showPaused(const ns::Value& info);
    // Takes a cast request as the current one, without loading it.
    void adoptRequest(const ns::Value& info);
    // What the receiver does, as followReceiver found it.
    struct ReceiverState {
        const ns::Value* held = nullptr;  // the request of the media it holds, if this application cast it
        const CastIdentity* heldIdentity = nullptr;  // and its load's identity
        int state = 0;
        bool plays = false;
        bool otherStation = false;  // it holds another station of this application's than the one shown
        std::optional<long> loadOutcome, playbackOutcome;
    };
    // Tells the listener when the application went against their last
    // request (`shown`: the station it showed before).
    void tell(const std::string& deviceName, const std::string& shown, const ReceiverState& receiver);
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
    float volumeBeforeGoogleCast_ = 0;
    // The last play or pause asked of the receiver and the last load, and
    // how each ended since the receiver was last followed (0: answered,
    // else the error's code).
    sdk::CastRequestPtr playbackRequest_;
    sdk::CastRequestPtr loadRequest_;
    std::optional<long> playbackOutcome_, loadOutcome_;
    // The sleep timer's pause, while it is the last play or pause asked.
    sdk::CastRequestPtr pauseEndingListening_;
    // The listener's last request (play or pause), and whether the
    // application plays (that request, or where it followed the receiver).
    bool wantsPlay_ = false;
    bool appPlays_ = false;
    // What the receiver was given last (with streamBestUrl_ above), and
    // what the listener asked for last (the application may have gone back
    // to another station since).
    CastIdentity castIdentity_;
    CastIdentity askedIdentity_;
    // This session's loads by request identifier, and the media sessions
    // their answers named, newest last.
    std::vector<std::pair<std::int64_t, CastIdentity>> loadsSent_;
    std::vector<std::pair<std::int64_t, CastIdentity>> loadedSessions_;
    // What the receiver held when the last session ended, where it stood in
    // it, and the local radio with its played time then: a session started
    // later loads the episode there.
    struct HeldAtEnd {
        CastIdentity identity;
        double position = 0;
        std::weak_ptr<VTORadioStreamer> radio;
        double playedHere = 0;
    };
    std::optional<HeldAtEnd> heldAtEnd_;
    // The media this home cast, read from the record at a session's start
    // until the first status tells whether the receiver still holds it.
    struct RecordedCast {
        CastIdentity identity;
        ns::Value request;
        std::int64_t mediaSession = 0;
    };
    std::optional<RecordedCast> recordedCast_;
    // What the record holds now: device, application session, media session
    // and identity, so that an unchanged record is not written again.
    std::optional<std::tuple<std::string, std::string, std::int64_t, CastIdentity>> recorded_;
    // The play requests cast lately, by their load's identity, newest last:
    // the media a receiver's status names is one of them, or not this
    // application's.
    static constexpr std::size_t kRememberedCasts = 16;
    std::vector<std::pair<CastIdentity, ns::Value>> cast_;
    bool followScheduled_ = false;
    // While the manager posts the play or pause that brings the application
    // to the receiver's state: the receiver is not asked again.
    bool followingReceiver_ = false;
    std::unique_ptr<media::MPVolumeView> volumeView_;
    std::vector<ns::NotificationCenter::Token> observations_;
};

}  // namespace vantuo
