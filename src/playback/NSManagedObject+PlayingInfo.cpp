/*
 * Builds the play-info dictionaries that playback reads from a Station or PodcastEpisode row in
 * the local store. For a station, the stream address comes from the first stream row not marked
 * original, or, for a podcast, from its latest stored episode. If no address is found, the
 * listener is warned and the station's play status is changed, unless a PlayInfoShownOnly guard
 * lives on the calling thread. Small file-local helpers normalise stored text and fill in the keys
 * that the station and episode variants share. setCommon runs last in both builders, so its keys
 * overwrite any set earlier.
 */
#include "playback/NSManagedObject+PlayingInfo.h"

#include <algorithm>
#include <cctype>

#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "foundation/URL.h"
#include "model/EntityManager.h"
#include "model/Model.h"
#include "model/StoredStation.h"

namespace vantuo {

namespace {

// Matches the same six whitespace characters as the C locale's isspace, without depending on the
// current locale.
bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Strips leading and trailing whitespace. For example, "  x \n" becomes "x", and a string of only
// spaces becomes "", which the caller then treats as no address.
std::string trimmed(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && isSpace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && isSpace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// Lowercases byte by byte through unsigned char, so bytes above 127 are never passed to tolower as
// negative values.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The text of a stored value; absent for anything else.
std::optional<std::string> textOf(const ns::Value& value) {
    if (const auto* s = value.getString()) return *s;
    return std::nullopt;
}

// The absolute string of an address made from the stored text; absent when
// there is none or it is no address.
std::optional<std::string> urlString(const ns::Value& text) {
    const auto* s = text.getString();
    if (!s) return std::nullopt;
    auto url = ns::URL::parse(*s);
    if (!url) return std::nullopt;
    return url->absoluteString();
}

// Collects the non-null "name" value of each object in the to-many relation, in relation order;
// with no related objects or no names it returns an empty array, never a null value.
ns::Value names(const cd::ManagedObject& station, std::string_view relation) {
    ns::Array out;
    for (const auto& object : station.objects(relation)) {
        const ns::Value name = object->value("name");
        if (!name.isNull()) out.push_back(name);
    }
    return ns::Value(std::move(out));
}

// Stores the id as text, so a numeric id and a text id with the same digits give equal uids; a
// null id stays null.
ns::Value uidOf(const cd::ManagedObject& station) {
    const ns::Value id = station.value("id");
    if (id.isNull()) return ns::Value();
    return ns::Value(id.asString());
}

// Case-insensitive: "Playable" and "PLAYABLE" both allow playing, while a missing or non-text
// value does not.
bool isAllowed(const cd::ManagedObject& station) {
    const auto playable = textOf(station.value("playable"));
    return playable && lowercased(*playable) == "playable";
}

// 1 for a type that reads "podcast" in any case, and 0 for every other type, including a missing
// one.
unsigned typeNumber(const cd::ManagedObject& station) {
    const auto type = textOf(station.value("type"));
    return type && lowercased(*type) == "podcast" ? 1u : 0u;
}

// A logo that does not parse as an address is left out instead of being stored as null.
void setLogos(ns::Dictionary& dict, const cd::ManagedObject& station) {
    if (auto url = urlString(station.value("logo100x100"))) dict["logo100URL"] = ns::Value(*url);
    if (auto url = urlString(station.value("logo175x175"))) dict["logo175URL"] = ns::Value(*url);
    if (auto url = urlString(station.value("logo44x44"))) dict["logo44URL"] = ns::Value(*url);
}

// The keys both variants share.
void setCommon(ns::Dictionary& dict, const cd::ManagedObject& station) {
    dict["isAllowed"] = ns::Value(isAllowed(station));
    dict["name"] = station.value("name");
    dict["genreNames"] = names(station, "genres");
    dict["topicNames"] = names(station, "topics");
    dict["country"] = station.value("country");
    dict["type"] = ns::Value(typeNumber(station));
    dict["subdomain"] = station.value("subdomain");
    dict["uid"] = uidOf(station);
    dict["adParams"] = station.value("adParams");
}

// Counts live PlayInfoShownOnly guards per thread, so nested guards work and a guard on one thread
// never silences another.
thread_local int tShownOnly = 0;

void reportMissingAddress(const cd::ManagedObject& station) {
    // Inside a guard, nothing is posted and the play status is left untouched.
    if (PlayInfoShownOnly::active()) return;
    ns::Dictionary info;
    // What is missing is the stream: "try again later" alone would not say.
    info[kNotificationOverlayMessageKey] = ns::Value(ns::localized("vto_msg_error_stream_status_is_invalid"));
    ns::NotificationCenter::defaultCenter().post(kErrorNotification, nullptr, ns::Value(std::move(info)));
    // Only the station's play status is changed; the caller still returns no play-info.
    EntityManager::sharedInstance()->setStreamPlayingStatusForStationId(3, station.value("id"));
}

}  // namespace

// Scans every episode. The first one is taken even without a date, and later only a dated episode
// newer than the current pick replaces it. For example, with undated A, then B dated d1, then C
// dated d0 < d1, A is picked first, B replaces it because there was no date yet, and C is skipped.
// If the first episode is dated, no undated episode can replace it.
cd::ManagedObjectPtr latestStoredEpisode(const cd::ManagedObject& station) {
    cd::ManagedObjectPtr latest;
    std::optional<ns::Date> latestDate;
    for (const auto& episode : station.objects("podcastEpisodes")) {
        const auto date = episode->value("published").getDate();
        if (!latest || (date && (!latestDate || *date > *latestDate))) {
            latest = episode;
            latestDate = date;
        }
    }
    return latest;
}

PlayInfoShownOnly::PlayInfoShownOnly() { ++tShownOnly; }
PlayInfoShownOnly::~PlayInfoShownOnly() { --tShownOnly; }
bool PlayInfoShownOnly::active() { return tShownOnly > 0; }

std::optional<VTOPlayInfo> playInfoWithStationListName(const cd::ManagedObject& station,
                                                       const std::optional<std::string>& stationListName,
                                                       const std::optional<cd::Predicate>& stationListPredicate,
                                                       const std::optional<std::vector<cd::SortDescriptor>>& sortDescriptors,
                                                       bool noPrerollAd) {
    if (station.entity().name() != model::kStationEntity) return std::nullopt;

    const ns::Value subdomain = station.value("subdomain");
    // A null lastModified marks a record that was never filled in full. The fetch runs only when
    // the subdomain is text and a REST client exists, and the play-info below is still built from
    // the stored fields.
    if (station.value("lastModified").isNull()) {
        // Never loaded in full: ask for the whole record, without waiting.
        if (const auto text = textOf(subdomain)) {
            if (auto client = EntityManager::sharedInstance()->restClient()) client->fetchStationForSubdomain(*text);
        }
    }

    cd::ManagedObjectPtr streamRow;
    // Only the first non-original row is used; rows with "original" set are skipped whatever their
    // order.
    for (const auto& row : station.objects("streamURLs")) {
        if (!row->value("original").asBool()) {
            streamRow = row;
            break;
        }
    }
    std::optional<std::string> address;
    if (streamRow) {
        if (const auto text = textOf(streamRow->value("streamURL"))) address = trimmed(*text);
    }
    cd::ManagedObjectPtr episode;
    // This check compares the exact text "podcast", while typeNumber ignores case. When an episode
    // supplies an address, that address replaces the stream row's address and is used without
    // trimming.
    if (textOf(station.value("type")) == "podcast") {
        if ((episode = latestStoredEpisode(station))) {
            if (const auto text = textOf(episode->value("streamURL"))) address = *text;
        }
    }

    // This check runs before the subdomain check, so a station with neither address nor subdomain
    // still reports the missing stream.
    if (!address || address->empty()) {
        reportMissingAddress(station);
        return std::nullopt;
    }
    // The content type is a description, not what plays: the streamer
    // plays the address and learns the type from the stream, as the
    // station's page does with the same stream. A row without one still
    // plays (and the play-info leaves the key out), and so does a podcast
    // whose catalogue record lists no stream, by its latest episode.
    ns::Value contentType = streamRow ? streamRow->value("contentType") : ns::Value();
    // The stream row's content type takes precedence, and the episode's is used only when the row
    // has none.
    if (contentType.isNull() && episode) contentType = episode->value("contentType");
    // A missing subdomain rejects the station without posting any notification.
    if (subdomain.isNull()) return std::nullopt;

    ns::Dictionary dict;
    setLogos(dict, station);
    StoredStation(station).addLogo175(dict);
    if (const ns::Value city = station.value("city"); !city.isNull()) dict["city"] = city;
    if (const ns::Value language = station.value("language"); !language.isNull())
        dict["languageNames"] = ns::Value(ns::Array{language});
    ns::Dictionary stream;
    // The address is stored under both key spellings, here and again at the top level, so readers
    // of either spelling find it.
    stream[kPlayInfoStreamURLKey] = ns::Value(*address);
    stream[kPlayInfoStreamUrlKey] = ns::Value(*address);
    if (!contentType.isNull()) stream[kPlayInfoContentTypeKey] = contentType;
    // The stream row's rate is not the episode's.
    stream["bitRate"] = streamRow && !episode ? streamRow->value("bitRate") : ns::Value();
    dict["streams"] = ns::Value(ns::Array{ns::Value(std::move(stream))});
    dict["hideReferer"] = ns::Value(station.value("hideReferer").asBool());
    dict["isEnriched"] = ns::Value(false);
    ns::Dictionary nowPlaying;
    nowPlaying["streamTitle"] = station.value("name");
    const ns::Value song = episode ? episode->value("title") : station.value("nowPlaying");
    // A missing title or now-playing text becomes an empty string, so the key always holds text.
    nowPlaying["songTitle"] = song.isNull() ? ns::Value("") : song;
    dict["nowPlaying"] = ns::Value(std::move(nowPlaying));
    if (episode) {
        // What plays is the episode: the streamer names a podcast by its
        // episode record, as it does for the podcast's own page.
        dict["podcastEpisodes"] = ns::Value(ns::Array{ns::Value(ns::Dictionary{
            {"title", episode->value("title")}, {"streamUrl", ns::Value(*address)}})});
    }
    const ns::Value family = station.value("family");
    // Always an array: empty without a family, otherwise one element.
    dict["familyNames"] = family.isNull() ? ns::Value(ns::Array{}) : ns::Value(ns::Array{family});
    setCommon(dict, station);

    ns::Dictionary dataSource;
    // An absent list name is stored as ""; playInfo passes an empty name itself, so both cases
    // look the same to readers.
    dataSource[kDataSourceStationListNameKey] = ns::Value(stationListName.value_or(""));
    dataSource[kDataSourceDataArrayKey] = ns::Value(ns::Array{});
    dataSource[kDataSourceUseFetchedResultsControllerKey] = ns::Value(true);
    // Sort descriptors are stored only together with a predicate; without a predicate, any given
    // descriptors are dropped.
    if (stationListPredicate) {
        dataSource[kDataSourceStationListPredicateKey] =
            ns::Value(ns::ObjectPtr(std::make_shared<VTOStationListPredicate>(*stationListPredicate)));
        if (sortDescriptors) {
            dataSource[kDataSourceStationListSortDescriptorsKey] =
                ns::Value(ns::ObjectPtr(std::make_shared<VTOStationListSortDescriptors>(*sortDescriptors)));
        }
    }
    dict[kPlayInfoDataSourceKey] = ns::Value(std::move(dataSource));

    VTOPlayInfo info;
    info[kPlayInfoStationKey] = ns::Value(std::move(dict));
    info[kPlayInfoStreamURLKey] = ns::Value(*address);
    info[kPlayInfoStreamUrlKey] = ns::Value(*address);
    if (!contentType.isNull()) info[kPlayInfoContentTypeKey] = contentType;
    info[kPlayInfoNoPrerollAdKey] = ns::Value(noPrerollAd);
    return info;
}

// Same as the full form, without sort descriptors.
std::optional<VTOPlayInfo> playInfoWithStationListName(const cd::ManagedObject& station,
                                                       const std::optional<std::string>& stationListName,
                                                       const std::optional<cd::Predicate>& stationListPredicate,
                                                       bool noPrerollAd) {
    return playInfoWithStationListName(station, stationListName, stationListPredicate, std::nullopt, noPrerollAd);
}

// Same as above, with the pre-roll ad allowed (noPrerollAd false).
std::optional<VTOPlayInfo> playInfoWithStationListName(const cd::ManagedObject& station,
                                                       const std::optional<std::string>& stationListName,
                                                       const std::optional<cd::Predicate>& stationListPredicate) {
    return playInfoWithStationListName(station, stationListName, stationListPredicate, false);
}

std::optional<VTOPlayInfo> playInfo(const cd::ManagedObject& station) {
    return playInfoWithStationListName(station, std::string(), std::nullopt);
}

// Unlike the station builder, this needs the episode's own content type, never trims the address,
// adds no list context or pre-roll flag, and reports nothing when it gives up.
std::optional<VTOPlayInfo> playInfoForPodcastEpisode(const cd::ManagedObject& episode, std::int64_t index) {
    if (episode.entity().name() != model::kPodcastEpisodeEntity) return std::nullopt;
    const ns::Value address = episode.value("streamURL");
    const ns::Value contentType = episode.value("contentType");
    if (address.isNull() || contentType.isNull()) return std::nullopt;
    const auto station = episode.object("station");
    if (!station || station->value("subdomain").isNull()) return std::nullopt;

    ns::Dictionary dict;
    setLogos(dict, *station);
    ns::Dictionary stream;
    stream[kPlayInfoStreamURLKey] = address;
    stream[kPlayInfoStreamUrlKey] = address;
    stream[kPlayInfoContentTypeKey] = contentType;
    dict["streams"] = ns::Value(ns::Array{ns::Value(std::move(stream))});
    ns::Dictionary nowPlaying;
    nowPlaying["streamTitle"] = episode.value("title");
    dict["nowPlaying"] = ns::Value(std::move(nowPlaying));
    setCommon(dict, *station);

    VTOPlayInfo info;
    info[kPlayInfoStationKey] = ns::Value(std::move(dict));
    // The caller's index is stored unchanged as a 64-bit number; no range is checked.
    info[kPlayInfoPodcastEpisodeKey] = ns::Value(static_cast<long long>(index));
    info[kPlayInfoStreamURLKey] = address;
    info[kPlayInfoStreamUrlKey] = address;
    info[kPlayInfoContentTypeKey] = contentType;
    return info;
}

}  // namespace vantuo
