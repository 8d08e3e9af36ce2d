/*
 * Converts play requests to and from the dictionary that a notification carries as its user info.
 * fromUserInfo checks the station and the episode and refuses the whole request on a bad one,
 * logging through refuse() only when asked. The constructor copies uid, subdomain and isAllowed
 * out of the station once, by key lookup. toUserInfo writes the stream address under both key
 * spellings.
 */
#include "model/PlayRequest.h"

#include "foundation/Log.h"

namespace vantuo {

namespace {

// The keys on the wire.
constexpr const char* kStationKey = "station";
constexpr const char* kPodcastEpisodeKey = "podcastEpisode";
constexpr const char* kStreamURLKey = "streamURL";
constexpr const char* kStreamUrlKey = "streamUrl";
constexpr const char* kContentTypeKey = "contentType";
constexpr const char* kNoPrerollAdKey = "noPrerollAd";

std::optional<PlayRequest> refuse(PlayRequest::Report report, std::string_view why) {
    if (report == PlayRequest::Report::Log) ns::Log::warning("playback", std::string("play request refused: ") += why);
    return std::nullopt;
}

}  // namespace

PlayRequest::PlayRequest(ns::Value station, std::optional<std::int64_t> podcastEpisode)
    : station_(std::move(station)), podcastEpisode_(podcastEpisode) {
    // A negative episode index means none, so it is dropped, and podcastEpisodeOrNone then gives
    // -1.
    if (podcastEpisode_ && *podcastEpisode_ < 0) podcastEpisode_.reset();
    uid_ = field("uid");
    subdomain_ = field("subdomain");
    // With false as the fallback, a station that lacks isAllowed counts as not allowed.
    isAllowed_ = field("isAllowed").asBool(false);
}

std::optional<PlayRequest> PlayRequest::fromUserInfo(const ns::Value& userInfo, Report report) {
    const ns::Dictionary* info = userInfo.getDictionary();
    if (!info) return refuse(report, "the user info is not a dictionary");
    const ns::Value& station = userInfo.get(kStationKey);
    if (station.isNull()) return refuse(report, "no station");
    if (!station.isDictionary() && !station.isObject()) return refuse(report, "the station is neither a dictionary nor an object");

    PlayRequest request(station);
    if (const ns::Value& episode = userInfo.get(kPodcastEpisodeKey); !episode.isNull()) {
        if (!episode.isInteger()) return refuse(report, "the podcast episode is not a whole number");
        // A negative whole number is not refused: the request goes on as a live stream with no
        // episode.
        if (*episode.getInt() >= 0) request.podcastEpisode_ = *episode.getInt();
    }
    // When "streamURL" is present its value wins even if it is not text, and in that case no
    // stream address is set.
    const ns::Value& url = userInfo.contains(kStreamURLKey) ? userInfo.get(kStreamURLKey) : userInfo.get(kStreamUrlKey);
    if (const std::string* text = url.getString()) request.streamURL_ = *text;
    request.contentType_ = userInfo.get(kContentTypeKey);
    if (const ns::Value& noPreroll = userInfo.get(kNoPrerollAdKey); !noPreroll.isNull())
        request.noPrerollAd_ = noPreroll.asBool();
    return request;
}

ns::Value PlayRequest::toUserInfo() const {
    ns::Dictionary info;
    if (station_.isNull()) return ns::Value(std::move(info));
    info[kStationKey] = station_;
    if (podcastEpisode_) info[kPodcastEpisodeKey] = ns::Value(static_cast<long long>(*podcastEpisode_));
    if (streamURL_) {
        info[kStreamURLKey] = ns::Value(*streamURL_);
        info[kStreamUrlKey] = ns::Value(*streamURL_);
    }
    // A content type is written whenever a stream is set, even a null one, so the two travel
    // together.
    if (streamURL_ || !contentType_.isNull()) info[kContentTypeKey] = contentType_;
    if (noPrerollAd_) info[kNoPrerollAdKey] = ns::Value(*noPrerollAd_);
    return ns::Value(std::move(info));
}

void PlayRequest::post(const char* name, const void* sender) const {
    ns::NotificationCenter::defaultCenter().post(name, sender, toUserInfo());
}

PlayRequest& PlayRequest::setStream(std::string url, ns::Value contentType) {
    streamURL_ = std::move(url);
    contentType_ = std::move(contentType);
    return *this;
}

PlayRequest& PlayRequest::setNoPrerollAd(bool noPrerollAd) {
    noPrerollAd_ = noPrerollAd;
    return *this;
}

PlayRequest& PlayRequest::setPodcastEpisode(std::optional<std::int64_t> podcastEpisode) {
    podcastEpisode_ = podcastEpisode && *podcastEpisode >= 0 ? podcastEpisode : std::nullopt;
    return *this;
}

ns::Value PlayRequest::field(std::string_view key) const {
    if (station_.isNull()) return {};
    auto value = station_.valueForKey(key);
    // A key the station does not answer gives null, the same as an explicit null.
    return value ? *value : ns::Value();
}

std::string PlayRequest::text(const ns::Value& value) {
    if (const std::string* s = value.getString()) return *s;
    // A number becomes the decimal digits of asInt(), so a uid of 4711 reads "4711".
    if (value.isNumber()) return std::to_string(value.asInt());
    return {};
}

}  // namespace vantuo
