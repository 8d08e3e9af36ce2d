// The endpoints of the REST client: one request each, with its download
// type, queue and skip rule.

#include <cmath>

#include "data/Predicate.h"
#include "foundation/Format.h"
#include "foundation/RunLoop.h"
#include "foundation/URL.h"
#include "foundation/UserDefaults.h"
#include "model/EntityManager.h"
#include "model/PictureDecoder.h"
#include "service/DownloadOperation.h"
#include "service/ImageDownloadOperation.h"
#include "service/LastLocation.h"
#include "service/RadioRestAPI.h"
#include "service/VTOAPI.h"

namespace vantuo {

namespace {

// Comes after the paging parameters of every search and ends in "facets=stationType:", so the
// facet text appended after it completes that parameter.
constexpr const char* kSizeAndFormats = "&enrich=false&streamcontentformats=mp3,aac&facets=stationType:";

// A station key as it goes into an address: a catalogue id as its number, a
// subdomain percent-encoded, so that no key can add a parameter or leave
// the route. Absent for null, empty or unusable values.
std::optional<std::string> stationKeyText(const ns::Value& station) {
    // A subdomain such as "a b" becomes "a%20b"; an empty string gives no key.
    if (const std::string* text = station.getString()) {
        if (text->empty()) return std::nullopt;
        return ns::percentEncode(*text, ns::CharacterSet::Unreserved);
    }
    // Booleans are refused before the number test, so true cannot turn into a station id.
    if (station.isBool() || !station.isNumber()) return std::nullopt;
    if (station.isInteger()) return std::to_string(*station.getInt());
    const double d = station.asDouble();
    if (!std::isfinite(d)) return std::nullopt;
    // A whole double below 9e15 is printed as an integer, so 42.0 gives "42". Other finite values
    // go through formatv.
    if (d == std::floor(d) && std::fabs(d) < 9e15) return std::to_string(static_cast<long long>(d));
    return ns::formatv("%@", d);
}

// Unusable keys are dropped: [12, "", "ab"] gives "12,ab". If every key is dropped the result is
// empty, and the callers then send nothing.
std::string joinedStationKeys(const ns::Array& stations) {
    std::string joined;
    for (const auto& station : stations) {
        auto text = stationKeyText(station);
        if (!text) continue;
        if (!joined.empty()) joined += ",";
        joined += *text;
    }
    return joined;
}

}  // namespace

// --- stations ----------------------------------------------------------------

void RadioRestAPI::fetchStationForNumber(const ns::Value& station) {
    // The request carries the encoded key, while the operation's data keeps the caller's original
    // value.
    auto key = stationKeyText(station);
    if (!key) return;
    enqueue(ns::formatv("search/station?station=%@", *key), false, DownloadTypeStation, concurrentOperationQueue_,
            {{kDownloadStationKey, station}});
}

// A subdomain uses the same route; stationKeyText encodes it as text.
void RadioRestAPI::fetchStationForSubdomain(const std::string& subdomain) { fetchStationForNumber(ns::Value(subdomain)); }

std::optional<std::int64_t> RadioRestAPI::numberOfMissingPodcastEpisodesForStation(const ns::Value& stationId) const {
    auto em = EntityManager::sharedInstance();
    // The id is turned into an integer with asInt before the lookup.
    const ns::Value id(stationId.asInt());
    auto lookup = [&](const cd::ManagedObjectContextPtr& context) -> std::optional<std::int64_t> {
        auto station = em->stationWithId(id, context, false);
        if (!station) return std::nullopt;
        // 30 episodes announced and 25 stored gives 5. More stored than announced gives 0, not a
        // negative number.
        const std::int64_t missing = station->value("numberEpisodes").asInt() -
                                     static_cast<std::int64_t>(station->countOf("podcastEpisodes"));
        return missing > 0 ? missing : 0;
    };
    // The main context belongs to the main thread; elsewhere a private
    // context reads the same store.
    if (ns::RunLoop::isMainThread() && em->mainContext()) return lookup(em->mainContext());
    auto context = em->createPrivateContext();
    if (!context) return std::nullopt;
    std::optional<std::int64_t> missing;
    context->performAndWait([&] { missing = lookup(context); });
    return missing;
}

void RadioRestAPI::fetchMissingPodcastEpisodesForStationNumber(const ns::Value& stationId) {
    auto key = stationKeyText(stationId);
    if (!key) return;
    const auto missing = numberOfMissingPodcastEpisodesForStation(stationId);
    // Skips the request only when the station is known and nothing is missing. An unknown station
    // asks for episodes with no end limit.
    if (missing && *missing == 0) return;
    // Five missing episodes give "end=4". Episode requests run on the sequential queue, one after
    // another.
    const std::string path = missing ? ns::formatv("search/podcastepisodes?station=%@&end=%@", *key, *missing - 1)
                                     : ns::formatv("search/podcastepisodes?station=%@", *key);
    enqueue(path, false, DownloadTypePodcastEpisodes, sequentialOperationQueue_,
            {{kDownloadStationIdKey, ns::Value(stationId.asInt())}});
}

void RadioRestAPI::searchStationList(const ns::Array& stations) {
    const std::string keys = joinedStationKeys(stations);
    if (keys.empty()) return;
    enqueue("search/stationList?stations=" + keys, true, DownloadTypeStationList, concurrentOperationQueue_);
}

void RadioRestAPI::searchRecommendedStations() {
    // Always asks for the first page of 50, ranked.
    enqueue(ns::formatv("search/recommended?pageindex=%@&sizeperpage=%@&sorttype=RANK&streamcontentformats=mp3,aac", 1,
                        50),
            true, DownloadTypeRecommended, concurrentOperationQueue_);
}

// --- filter lists and home sections ------------------------------------------

void RadioRestAPI::fetchGenres() { enqueue("search/getgenres", false, DownloadTypeGenres, concurrentOperationQueue_); }

void RadioRestAPI::fetchTopics() { enqueue("search/gettopics", false, DownloadTypeTopics, concurrentOperationQueue_); }

void RadioRestAPI::fetchCountries() {
    enqueue("search/getcountries", false, DownloadTypeCountries, concurrentOperationQueue_);
}

void RadioRestAPI::fetchLanguages() {
    enqueue("search/getlanguages", false, DownloadTypeLanguages, concurrentOperationQueue_);
}

void RadioRestAPI::fetchCities() { enqueue("search/getcities", false, DownloadTypeCities, concurrentOperationQueue_); }

void RadioRestAPI::fetchEditorTips() {
    enqueue("search/editorstips?enrich=false", true, DownloadTypeEditorTips, concurrentOperationQueue_);
}

void RadioRestAPI::fetchLocalStations() {
    std::string path = "search/localstations?enrich=false&sizeperpage=50&streamcontentformats=aac,mp3";
    auto& defaults = ns::UserDefaults::standard();
    const auto latitude = defaults.objectForKey(kLatitudeDefaultsKey);
    const auto longitude = defaults.objectForKey(kLongitudeDefaultsKey);
    // The coordinates are added only when both are stored as numbers; otherwise the request goes
    // out without a location.
    if (latitude && longitude && latitude->isNumber() && longitude->isNumber())
        path += ns::formatv("&latitude=%@&longitude=%@", latitude->asDouble(), longitude->asDouble());
    enqueue(path, true, DownloadTypeLocalStations, concurrentOperationQueue_);
}

void RadioRestAPI::fetchBookmarks() {
    enqueue("user/bookmarks?enrich=false", true, DownloadTypeBookmarks, concurrentOperationQueue_);
}

// --- now playing -------------------------------------------------------------

void RadioRestAPI::fetchNowPlayingForStations(const std::optional<ns::Array>& stations) {
    if (!stations) return;
    const std::string keys = joinedStationKeys(*stations);
    if (keys.empty()) return;
    // Pending now-playing requests are cancelled first, so only the latest set of stations is
    // asked.
    cancelDownloads(nowPlayingQueue_);
    enqueue("search/nowplayingbystations?stations=" + keys, false, DownloadTypeNowPlaying, nowPlayingQueue_);
}

void RadioRestAPI::fetchNowPlayingForEditorTips() {
    // When no station ids are returned, fetchNowPlayingForStations sends nothing.
    fetchNowPlayingForStations(EntityManager::sharedInstance()->stationdIdsForPredicate(cd::key("editorTip") == true));
}

void RadioRestAPI::fetchNowPlayingForHighlightStations() {
    fetchNowPlayingForStations(EntityManager::sharedInstance()->highlightStationIds());
}

// --- searches ----------------------------------------------------------------

void RadioRestAPI::search(const std::string& route, const std::string& segment, const std::string& query,
                          std::optional<long> pageIndex, std::optional<long> pageSize, long defaultSize,
                          const char* facet) {
    // Each new search cancels those still pending on the search queue, so only the latest query's
    // results arrive.
    cancelDownloads(searchQueue_);
    // Every character but the unreserved ones is encoded: a query such as
    // "rock&roll" or "a+b" reaches the service as typed and cannot add a
    // parameter.
    const std::string encoded = ns::percentEncode(query, ns::CharacterSet::Unreserved);
    // "rock&roll" with no page arguments gives "query=rock%26roll&pageindex=1&sizeperpage="
    // followed by the route's default size, the fixed parameters and the facet.
    const std::string path = ns::formatv("%@?query=%@&pageindex=%@&sizeperpage=%@%@%@", route, encoded,
                                         pageIndex.value_or(1), pageSize.value_or(defaultSize), kSizeAndFormats, facet);
    enqueue(path, true, DownloadTypeSearch, searchQueue_,
            {{kDownloadTermKey, ns::Value(query)}, {kDownloadSegmentKey, ns::Value(segment)}});
}

void RadioRestAPI::searchSongsQuery(const std::string& query, std::optional<long> pageIndex,
                                    std::optional<long> pageSize) {
    // Stored song results are deleted before the search is queued, even if it is later cancelled.
    EntityManager::sharedInstance()->deleteSongSearchResults();
    search("search/stationsbysong", "song", query, pageIndex, pageSize, 50, "RADIO_STATION");
}

void RadioRestAPI::searchPodcastsQuery(const std::string& query, std::optional<long> pageIndex,
                                       std::optional<long> pageSize) {
    search("search/podcasts", "podcast", query, pageIndex, pageSize, 50, "PODCAST");
}

void RadioRestAPI::searchStationsQuery(const std::string& query, std::optional<long> pageIndex,
                                       std::optional<long> pageSize) {
    // Station searches default to 10 results per page, songs and podcasts to 50.
    search("search/stationsOnly", "station", query, pageIndex, pageSize, 10, "RADIO_STATION");
}

// --- favourites and played stations ----------------------------------------

void RadioRestAPI::bookmarkStation(const ns::Value& station) {
    auto key = stationKeyText(station);
    if (!key) return;
    // The bookmark is sent as form text "station=<key>&apikey=<key>" passed to changeRequest; with
    // no API key the apikey value is empty.
    auto request = mutableRequestWithPath(std::string("user/addstationbookmark"));
    if (!request) return;
    changeRequest(*request, ns::formatv("%@=%@&%@=%@", "station", *key, "apikey", VTOAPI::APIKey().value_or("")));
    auto op = std::make_shared<DownloadOperation>(*request, DownloadTypeAddBookmark);
    op->setAdditionalData({{kDownloadStationNameKey, station}});
    enqueue(op, concurrentOperationQueue_);
}

void RadioRestAPI::refreshPlayedStations() {
    // Only runs while the monitor's last report was Wi-Fi, and when no monitor is set it never
    // runs.
    if (!networkMonitor_ || networkMonitor_->netStatus() != NetworkMonitorStatusWiFi) return;
    auto& defaults = ns::UserDefaults::standard();
    if (auto last = defaults.objectForKey(kRefreshPlayedOncePerDayKey)) {
        // Uses the absolute interval, so a stored date less than 86400 seconds away in either
        // direction skips the refresh.
        if (auto date = last->getDate(); date && std::fabs(date->timeIntervalSinceNow()) < 86400) return;
    }
    // The new timestamp is stored before the stations are looked up, so even a refresh that finds
    // no played stations waits another day.
    defaults.set(kRefreshPlayedOncePerDayKey, ns::Date::now());
    if (auto ids = EntityManager::sharedInstance()->stationdIdsForPredicate(cd::key("lastPlayed").isNotNil()))
        searchStationList(*ids);
}

// --- pictures ----------------------------------------------------------------

void RadioRestAPI::fetchMissingImages(const ns::Array& images, const cd::ObjectID& object) {
    // A program that shows no pictures fetches none (model/PictureDecoder.h).
    if (!model::hasPictureDecoder()) return;
    std::shared_ptr<ImageDownloadOperation> previous;
    const auto target = store();
    for (const auto& entry : images) {
        const std::string* url = entry.get("imageURL").getString();
        const std::string* attribute = entry.get("attributeName").getString();
        // Entries missing a text address or attribute name, or with either one empty, are skipped
        // without affecting the chain.
        if (!url || !attribute || url->empty() || attribute->empty()) continue;
        auto op = std::make_shared<ImageDownloadOperation>(*url, *attribute, object, target);
        // The pictures of one object load one after the other.
        if (previous) op->addDependency(previous);
        // The 100x100 logo gets utility priority and every other picture background priority.
        op->setQualityOfService(*attribute == "logo100x100" ? ns::DispatchQueue::QoS::Utility
                                                            : ns::DispatchQueue::QoS::Background);
        imageOperationQueue_->addOperation(op);
        previous = op;
    }
}

}  // namespace vantuo
