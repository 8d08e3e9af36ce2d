#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/NotificationCenter.h"
#include "foundation/Value.h"

namespace vantuo {

// The application-wide requests that screens post and the play-request
// router, the entity manager, the cast manager and the play buttons observe.
inline constexpr const char* kPlayNotification = "VTOPlayNotification";
inline constexpr const char* kPauseNotification = "VTOPauseNotification";
inline constexpr const char* kStationTapNotification = "VTOStationTapNotification";
inline constexpr const char* kShowTimerNotification = "VTOShowTimerNotification";
inline constexpr const char* kShowAlarmNotification = "VTOShowAlarmNotification";

// A play (or pause, station tap, alarm) request as it crosses folders: the
// only code that reads or writes the notification's user info. Posters build
// one and post it; observers decode it once with fromUserInfo() and then
// read typed fields.
//
// The station is a reference that answers key-value coding: a VTOStation, a
// stored station's play-info dictionary, or the station dictionary of a list
// row. Playback reads all three alike, so the request keeps the reference as
// it came and answers the few fields its observers need.
class PlayRequest {
public:
    PlayRequest() = default;
    explicit PlayRequest(ns::Value station, std::optional<std::int64_t> podcastEpisode = std::nullopt);

    // A request decoded from a notification's user info. A malformed one
    // (not a dictionary, no station, a station that is neither a dictionary
    // nor an object, an episode that is not a whole number) is refused
    // whole; with Report::Log one warning says why. The router logs; the
    // other observers of the same notification decode quietly, so that one
    // refused request gives one line.
    enum class Report { Log, Quiet };
    static std::optional<PlayRequest> fromUserInfo(const ns::Value& userInfo, Report report = Report::Log);
    // The request a stored station's play-info makes (it is the user info
    // itself).
    static std::optional<PlayRequest> fromPlayInfo(const ns::Dictionary& playInfo) {
        return fromUserInfo(ns::Value(playInfo), Report::Quiet);
    }
    static std::optional<PlayRequest> fromNotification(const ns::Notification& n, Report report = Report::Log) {
        return fromUserInfo(n.userInfo, report);
    }
    // The user info on the wire: {"station": ..., "podcastEpisode": n,
    // "streamURL"/"streamUrl": ..., "contentType": ..., "noPrerollAd": b};
    // empty without a station.
    ns::Value toUserInfo() const;
    // Posts `name` on the default centre with this request as user info.
    void post(const char* name, const void* sender) const;

    bool hasStation() const { return !station_.isNull(); }
    const ns::Value& station() const { return station_; }
    // The episode index of a podcast; none for a station's live stream.
    std::optional<std::int64_t> podcastEpisode() const { return podcastEpisode_; }
    // The index the streamer takes: the episode, or -1 without one.
    std::int64_t podcastEpisodeOrNone() const { return podcastEpisode_.value_or(-1); }

    // The station's fields the observers read, as the station held them when
    // the request was made (null when absent), and as text ("" when absent;
    // a number as its decimal digits). Read once, so an observer's walk
    // through a request does not go back to the station's key-value coding.
    ns::Value uid() const { return uid_; }
    ns::Value subdomain() const { return subdomain_; }
    std::string uidText() const { return text(uid_); }
    std::string subdomainText() const { return text(subdomain_); }
    // A station that may be played; no station is not allowed.
    bool isAllowed() const { return isAllowed_; }

    // What a stored station's play-info adds: the chosen stream address and
    // content type, and whether the preroll ad is skipped.
    const std::optional<std::string>& streamURL() const { return streamURL_; }
    const ns::Value& contentType() const { return contentType_; }
    std::optional<bool> noPrerollAd() const { return noPrerollAd_; }
    PlayRequest& setStream(std::string url, ns::Value contentType);
    PlayRequest& setNoPrerollAd(bool noPrerollAd);
    // A negative episode is none, as in the constructor.
    PlayRequest& setPodcastEpisode(std::optional<std::int64_t> podcastEpisode);

    friend bool operator==(const PlayRequest&, const PlayRequest&) = default;

private:
    ns::Value field(std::string_view key) const;
    static std::string text(const ns::Value& value);

    ns::Value station_;
    ns::Value uid_;
    ns::Value subdomain_;
    bool isAllowed_ = false;
    std::optional<std::int64_t> podcastEpisode_;
    std::optional<std::string> streamURL_;
    ns::Value contentType_;
    std::optional<bool> noPrerollAd_;
};

}  // namespace vantuo
