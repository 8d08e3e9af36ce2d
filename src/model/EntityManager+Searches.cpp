// Search replies, now-playing titles, podcast episodes and the filter lists.

#include <optional>
#include <set>
#include <string>
#include <utility>

#include "data/FetchRequest.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "model/EntityManager.h"
#include "model/ImportValues.h"
#include "model/Model.h"
#include "system/NSDate+Formatter.h"

namespace vantuo {

using cd::key;

namespace {

constexpr const char* kSongSegment = "song";
constexpr ns::TimeInterval kSongSearchLifetime = 30;
constexpr ns::TimeInterval kSearchLifetime = 86400;

// A property list holds no null inside an array; such entries of a filter
// list are dropped so that the rest can be kept.
ns::Value withoutNulls(const ns::Value& v) {
    if (const auto* a = v.getArray()) {
        ns::Array out;
        for (const auto& e : *a)
            if (!e.isNull()) out.push_back(withoutNulls(e));
        return out;
    }
    if (const auto* d = v.getDictionary()) {
        ns::Dictionary out;
        for (const auto& [k, e] : *d)
            if (!e.isNull()) out.emplace(k, withoutNulls(e));
        return out;
    }
    return v;
}

}  // namespace

// --- searches -----------------------------------------------------------------------

cd::ManagedObjectPtr EntityManager::searchResultForTerm(const std::string& term, const std::string& segment,
                                                        const cd::ManagedObjectContextPtr& context) {
    if (!context) return nullptr;
    cd::FetchRequest fetch(model::kSearchResultEntity);
    fetch.predicate = key("term") == term && key("segment") == segment;
    auto rows = context->executeFetchRequest(fetch);
    if (!rows) return nullptr;
    const ns::Date now = ns::Date::now();
    cd::ManagedObjectPtr row;
    if (!rows->empty()) {
        row = rows->back();
        // Within its lifetime a reply for the next page appends to the list;
        // after it the next reply starts a fresh one.
        auto stamp = row->value("timestamp").getDate();
        const auto lifetime = segment == kSongSegment ? kSongSearchLifetime : kSearchLifetime;
        if (stamp && now.timeIntervalSince(*stamp) > lifetime) row->removeAllObjects("stations");
    } else {
        row = context->insertNewObject(model::kSearchResultEntity);
        if (!row) return nullptr;
        row->setValue("term", term);
        row->setValue("segment", segment);
    }
    row->setValue("timestamp", now);
    return row;
}

void EntityManager::handleSearchStationJSON(const ns::Value& json, const std::string& searchTerm,
                                            const std::string& searchSegment) {
    // Only the first category counts.
    const ns::Value category = imports::firstOf(json.get("categories"));
    const ns::Value titles = category.valueForKeyPath("matches.nowPlaying.title").value_or(ns::Value());
    bool ran = performImport([&](const cd::ManagedObjectContextPtr& context) {
        auto row = searchResultForTerm(searchTerm, searchSegment, context);
        if (!row) return;
        row->setValue("term", searchTerm);
        row->setValue("segment", searchSegment);
        imports::copy(row, "matchCount", imports::at(category, "numberMatches"));
        row->setValue("resultsAvailable", true);
        const auto& matches = imports::arrayOf(category.get("matches"));
        for (std::size_t i = 0; i < matches.size(); ++i) {
            const auto& match = matches[i];
            if (!match.isDictionary()) continue;
            auto station = stationWithId(match.get("id"), imports::wrappedText(match.get("subdomain")),
                                         context, true, false,
                                         vantuo::dateForLastModifiedStringWithZeros(match.get("lastModified")), false);
            if (!station) continue;
            imports::copyIfPresent(station, "name", imports::wrappedText(match.get("name")));
            imports::copyIfPresent(station, "nowPlaying", titles[i]);
            saveLocalContext(context);
            row->addObject("stations", station);
        }
        saveLocalContext(context);
    });
    if (ran) enqueueNotificationCoalescedOnName(kSearchSavedNotification);
}

void EntityManager::deleteSongSearchResults() {
    performImport([&](const cd::ManagedObjectContextPtr& context) {
        cd::FetchRequest fetch(model::kSearchResultEntity);
        fetch.predicate = key("segment") == kSongSegment;
        auto rows = context->executeFetchRequest(fetch);
        if (!rows) return;
        for (const auto& row : *rows) {
            row->removeAllObjects("stations");
            row->setValue("matchCount", ns::Value());
        }
        saveLocalContext(context);
    });
}

// --- now playing ------------------------------------------------------------------------

void EntityManager::saveNowPlaying(const ns::Value& json) {
    std::vector<std::pair<ns::Value, std::string>> titles;
    if (const auto* byStation = json.getDictionary()) {
        for (const auto& [stationKey, entries] : *byStation) {
            const ns::Value streamTitle = imports::firstOf(entries).get("streamTitle");
            const auto* title = streamTitle.getString();
            if (!title || title->empty()) continue;
            auto id = imports::stationId(ns::Value(stationKey));
            if (!id.isNull()) titles.emplace_back(id, *title);
        }
    }
    auto context = createPrivateContext();
    if (!context) return;
    for (const auto& [id, title] : titles) {
        context->performAndWait([&, &id = id, &title = title] {
            if (auto station = stationWithId(id, context, false)) station->setValue("nowPlaying", title);
        });
    }
    context->performAndWait([&] { saveLocalContext(context); });
    enqueueNotificationCoalescedOnName(kNowPlayingSavedNotification);
}

// --- podcast episodes --------------------------------------------------------------------

cd::ManagedObjectPtr EntityManager::podcastEpisodeWithTitle(const ns::Value& title,
                                                            std::optional<ns::Date> publishDate,
                                                            const ns::Value& stationId,
                                                            const cd::ManagedObjectContextPtr& context, bool create) {
    if (!context) return nullptr;
    const ns::Value titleText = title.isString() ? title : ns::Value();
    const ns::Value published = publishDate ? ns::Value(*publishDate) : ns::Value();
    cd::FetchRequest fetch(model::kPodcastEpisodeEntity);
    fetch.predicate = key("station.id") == imports::stationId(stationId) && key("title") == titleText &&
                      key("published") == published;
    auto rows = context->executeFetchRequest(fetch);
    if (!rows) return nullptr;
    if (!rows->empty()) return rows->back();
    if (!create) return nullptr;
    auto episode = context->insertNewObject(model::kPodcastEpisodeEntity);
    if (!episode) return nullptr;
    if (auto station = stationWithId(stationId, context, true)) episode->setObject("station", station);
    episode->setValue("published", published);
    episode->setValue("title", titleText);
    return episode;
}

namespace {

// An episode's key among its podcast's: its title and its date, either of
// which may be missing (as a stored row compares them).
using SearchesEpisodeKey = std::pair<std::optional<std::string>, std::optional<double>>;

SearchesEpisodeKey searchesEpisodeKey(const ns::Value& title, const std::optional<ns::Date>& published) {
    std::optional<std::string> text;
    if (const auto* t = title.getString()) text = *t;
    std::optional<double> date;
    if (published) date = published->timeIntervalSince1970();
    return {std::move(text), date};
}

}  // namespace

void EntityManager::savePodcastEpisodes(const ns::Value& json, const ns::Value& stationId) {
    const ns::Value id = imports::stationId(stationId);
    // Episodes belong to a podcast; without its id they would belong to
    // nothing.
    if (id.isNull()) return;
    const auto& episodes = imports::arrayOf(json.get("podcastUrls"));
    // The episode on air, when it arrives only now, shows as such: its
    // status came before it was stored.
    const StreamOnAir onAir = streamOnAir();
    performImport([&](const cd::ManagedObjectContextPtr& context) {
        auto podcast = stationWithId(id, context, true);
        if (!podcast) return;
        // The podcast's stored episodes are read once and looked up by key:
        // a fetch per entry walks every row the import has made so far,
        // which grows with the square of the reply.
        cd::FetchRequest storedEpisodes(model::kPodcastEpisodeEntity);
        storedEpisodes.predicate = key("station.id") == id;
        ns::Error error;
        auto rows = context->executeFetchRequest(storedEpisodes, &error);
        if (!rows) {
            warnOfStoreFailure("episodes not imported, the stored ones cannot be read", error);
            return;
        }
        std::set<SearchesEpisodeKey> known;
        for (const auto& row : *rows) {
            const ns::Value published = row->value("published");
            known.insert(searchesEpisodeKey(row->value("title"), published.getDate()));
        }
        for (const auto& record : episodes) {
            if (!record.isDictionary()) continue;
            std::optional<ns::Date> published;
            const ns::Value publishedText = record.get("published");
            if (const auto* text = publishedText.getString()) published = vantuo::dateForRFC12234String(*text);
            // The reply lists the newest first: from the first episode
            // already stored on, everything is known. One the walk has just
            // added counts as stored.
            if (!known.insert(searchesEpisodeKey(record.get("title"), published)).second) break;
            auto episode = context->insertNewObject(model::kPodcastEpisodeEntity);
            imports::copy(episode, "contentDescription", imports::at(record, "description"));
            for (const char* k : {"contentType", "duration", "episode", "streamFormat", "streamStatus"})
                imports::copy(episode, k, imports::at(record, k));
            if (published) episode->setValue("published", *published);
            imports::copy(episode, "streamURL", imports::at(record, "streamUrl"));
            imports::copy(episode, "title", imports::at(record, "title"));
            episode->setObject("station", podcast);
            if (onAir.status != 0 && !onAir.url.empty() && episode->value("streamURL") == ns::Value(onAir.url)) {
                episode->setValue("streamPlayingStatus", onAir.status);
                podcast->setValue("streamPlayingStatus", onAir.status);
            }
        }
        saveLocalContext(context);
    });
}

// --- filter lists ------------------------------------------------------------------------

void EntityManager::saveFilterList(const char* defaultsKey, const ns::Value& json) {
    // The lists come as arrays; an empty reply or anything else (an error
    // page, an error object) keeps the list of the last good one.
    if (!json.isArray()) return;
    ns::UserDefaults::standard().set(defaultsKey, withoutNulls(json));
}

void EntityManager::saveGenres(const ns::Value& json) { saveFilterList("genres", json); }
void EntityManager::saveTopics(const ns::Value& json) { saveFilterList("topics", json); }
void EntityManager::saveCountries(const ns::Value& json) { saveFilterList("countries", json); }
void EntityManager::saveLanguages(const ns::Value& json) { saveFilterList("languages", json); }
void EntityManager::saveCities(const ns::Value& json) { saveFilterList("cities", json); }

}  // namespace vantuo
