// Stations: find-or-create, the station record and station list imports,
// streams, deletion and logos.

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/FetchRequest.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "model/EntityManager+ListImport.h"
#include "model/EntityManager.h"
#include "model/ImportValues.h"
#include "model/Model.h"
#include "model/PictureDecoder.h"
#include "model/StoredLogos.h"

namespace vantuo {

using cd::key;

namespace {

std::string trimmed(const std::string& s) {
    constexpr const char* kSpace = " \t\r\n\v\f";
    auto begin = s.find_first_not_of(kSpace);
    if (begin == std::string::npos) return {};
    auto end = s.find_last_not_of(kSpace);
    return s.substr(begin, end - begin + 1);
}

// The logo addresses; each new or changed one whose picture is not stored
// yet is listed for download.
void copyLogos(const cd::ManagedObjectPtr& row, const ns::Value& record, ns::Array& missingImages) {
    for (const auto& logo : model::kLogoAttributes) {
        const ns::Value newURL = imports::nonEmptyText(record.get(logo.address));
        if (newURL.isNull()) continue;
        const ns::Value oldURL = row->value(logo.address);
        row->setValue(logo.address, newURL);
        const bool stored = !row->value(logo.digest).isNull() || !row->value(logo.bytesInRow).isNull();
        if (!stored || oldURL != newURL)
            missingImages.push_back(ns::Value::dict({{"imageURL", newURL}, {"attributeName", ns::Value(logo.address)}}));
    }
}

// The record's scalar fields and the first of its family and language
// lists; `wrapped`: the value-wrapped form of a full record.
void copyStationFields(const cd::ManagedObjectPtr& row, const ns::Value& record, bool wrapped,
                       const ns::Value& recordId) {
    using imports::at;
    auto field = [&](const char* wrappedPath, const char* plainPath) {
        return at(record, wrapped ? wrappedPath : plainPath);
    };
    // A text a screen shows in part, without a copy of the whole of it.
    auto shownField = [&](const char* key) -> std::optional<ns::Value> {
        const ns::Value* found = record.find(key);
        if (!found) return std::nullopt;
        return imports::shownText(*found);
    };
    imports::copy(row, "continent", field("continent.value", "continent"));
    imports::copy(row, "country", field("country.value", "country"));
    if (auto hide = at(record, "hideReferer")) {
        if (hide->isNumber() || hide->isString()) row->setValue("hideReferer", hide->asBool());
    } else {
        row->setValue("hideReferer", false);
    }
    imports::copyUnlessNull(row, "city", at(record, "city"));
    imports::copy(row, "type", at(record, "stationType"));
    imports::copyUnlessNull(row, "descriptionText", shownField("description"));
    imports::copyIfPresent(row, "nowPlaying", at(record, "nowPlaying"));
    imports::copy(row, "playable", field("station.playable", "playable"));
    imports::copy(row, "rank", at(record, "rank"));
    // The keys are never cleared: a record without them was found by the
    // other one.
    if (!recordId.isNull()) row->setValue("id", recordId);
    imports::copy(row, "website", at(record, "website"));
    imports::copyUnlessNull(row, "shortDescriptionText", shownField("shortDescription"));
    imports::copy(row, "numberEpisodes", at(record, "numberEpisodes"));
    row->setValue("numberEpisodesDate", ns::Date::now());
    imports::copy(row, "name", field("name.value", "name"));
    auto subdomain = imports::wrappedText(field("subdomain.value", "subdomain").value_or(ns::Value()));
    if (!subdomain.isNull()) row->setValue("subdomain", subdomain);
    imports::copyUnlessNull(row, "region", at(record, "region"));
    auto adParams = field("station.adParams", "adParams");
    if (!adParams)
        row->setValue("adParams", ns::Value());
    else if (!adParams->isNull())
        row->setValue("adParams", imports::archived(*adParams));

    auto firstOfList = [&](const std::optional<ns::Value>& list, const char* attribute) {
        if (list && list->isArray() && !list->getArray()->empty()) imports::assign(row, attribute, imports::firstOf(*list));
    };
    firstOfList(field("family.value", "family"), "family");
    firstOfList(at(record, "station.family"), "family");
    firstOfList(field("languages.value", "language"), "language");

}

// Stream rows for one of the record's lists (`original`: the list of the
// original addresses); the station's old streams are gone already.
void addStreamRows(const cd::ManagedObjectPtr& row, const ns::Array& list, bool original, bool fullRecord,
                   const cd::ManagedObjectContextPtr& context) {
    using imports::at;
    for (const auto& entry : list) {
        if (!entry.isDictionary()) continue;
        const ns::Value streamUrl = entry.get("streamUrl");
        const auto* address = streamUrl.getString();
        if (!address) continue;
        const ns::Value streamId = imports::stationId(entry.get("id"));
        // The station's old streams are gone: the only rows with this
        // key are those made from this record (a repeated entry).
        cd::ManagedObjectPtr stream;
        if (!streamId.isNull()) {
            for (const auto& made : row->objects("streamURLs"))
                if (made->value("id") == streamId && made->value("original") == ns::Value(original)) stream = made;
        }
        if (!stream) {
            stream = context->insertNewObject(model::kStreamEntity);
            if (!stream) continue;
            if (!streamId.isNull()) stream->setValue("id", streamId);
            stream->setValue("original", original);
            stream->setObject("station", row);
        }
        stream->setValue("streamURL", fullRecord ? trimmed(*address) : *address);
        for (const char* k : {"sampleRate", "streamContentFormat", "bitRate", "idBroadcast", "streamFormat",
                              "contentType"})
            imports::copy(stream, k, at(entry, k));
    }
}

}  // namespace

// What one mapped station record leaves behind for the requests after it.
struct EntityManager::StationMapping {
    cd::ObjectID objectID;
    ns::Array missingImages;
    ns::Value stationId;
    bool podcast = false;
    bool playbackDue = false;  // a play request waits for this station
};

namespace {

// List entries are saved this many at a time: a save per entry would
// spend most of a long list's import on commits, and every save is a merge
// on the main thread; one save for the whole list would lose all of it to a
// crash half-way and hold the store's lock for the whole import.
constexpr std::size_t kListBatchSize = 1000;

}  // namespace

// --- find-or-create -------------------------------------------------------------

cd::ManagedObjectPtr EntityManager::stationWithId(const ns::Value& rawId, const ns::Value& rawSubdomain,
                                                  const cd::ManagedObjectContextPtr& context, bool create, bool request,
                                                  std::optional<ns::Date> lastModified, bool autoplay) {
    return findOrCreateStation(rawId, rawSubdomain, context, create, request, lastModified, autoplay, true);
}

namespace {
// Keeps the rows that can be the station with this id: a row found by the
// subdomain alone is another station when it has an id of its own. A list
// can hand a subdomain from one station to another, and taking that row
// would overwrite the first station with the second (and a second import
// would then make it again).
void keepRowsOfStation(std::vector<cd::ManagedObjectPtr>& rows, const ns::Value& id) {
    if (id.isNull()) return;
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](const cd::ManagedObjectPtr& row) {
                                  const ns::Value stored = row->value("id");
                                  return !stored.isNull() && stored != id;
                              }),
               rows.end());
}
}  // namespace

cd::ManagedObjectPtr EntityManager::findOrCreateStation(const ns::Value& rawId, const ns::Value& rawSubdomain,
                                                        const cd::ManagedObjectContextPtr& context, bool create,
                                                        bool request, std::optional<ns::Date> lastModified,
                                                        bool autoplay, bool saveWhenCreated) {
    if (!context || !context->persistentStoreCoordinator()) return nullptr;
    const ns::Value id = imports::stationId(rawId);
    const ns::Value subdomain = imports::nonEmptyText(rawSubdomain);
    if (id.isNull() && subdomain.isNull()) return nullptr;

    cd::FetchRequest fetch(model::kStationEntity);
    if (!id.isNull() && !subdomain.isNull())
        fetch.predicate = key("id") == id || key("subdomain") == subdomain;
    else if (!id.isNull())
        fetch.predicate = key("id") == id;
    else
        fetch.predicate = key("subdomain") == subdomain;
    ns::Error error;
    auto rows = context->executeFetchRequest(fetch, &error);
    if (!rows) {
        warnOfStoreFailure("station lookup failed", error);
        return nullptr;
    }
    auto rest = restClient();
    keepRowsOfStation(*rows, id);
    if (!rows->empty()) {
        // The row with the id wins over one that only shares the subdomain.
        auto row = rows->back();
        if (!id.isNull())
            for (const auto& candidate : *rows)
                if (candidate->value("id") == id) row = candidate;
        if (takesNewerDate(row, lastModified) && rest) rest->fetchStationForNumber(!id.isNull() ? id : subdomain);
        return row;
    }
    if (!create) return nullptr;
    auto row = insertStation(id, subdomain, autoplay, context);
    if (!row) return nullptr;
    if (saveWhenCreated) saveLocalContext(context);
    if (request && rest) {
        if (!id.isNull())
            rest->fetchStationForNumber(id);
        else
            rest->fetchStationForSubdomain(*subdomain.getString());
    }
    return row;
}

bool EntityManager::takesNewerDate(const cd::ManagedObjectPtr& row, std::optional<ns::Date> lastModified) {
    if (!lastModified) return false;
    const auto stored = row->value("lastModified").getDate();
    if (stored && !(*stored < *lastModified)) return false;
    row->setValue("lastModified", *lastModified);
    return true;
}

cd::ManagedObjectPtr EntityManager::keyedStation(ListImport& list, const ns::Value& rawId, const ns::Value& rawSubdomain,
                                                 const cd::ManagedObjectContextPtr& context, bool request,
                                                 std::optional<ns::Date> lastModified) {
    const ns::Value id = imports::stationId(rawId);
    const ns::Value subdomain = imports::nonEmptyText(rawSubdomain);
    if (id.isNull() && subdomain.isNull()) return nullptr;
    auto rows = list.matching(id, subdomain, context);
    keepRowsOfStation(rows, id);
    cd::ManagedObjectPtr row;
    if (rows.size() == 1) {
        row = rows.front();
        // Asked again as findOrCreateStation asks: by number, whatever the key.
        if (takesNewerDate(row, lastModified)) list.toRequest.emplace_back(!id.isNull() ? id : subdomain, true);
    } else if (rows.empty()) {
        row = insertStation(id, subdomain, false, context);
        if (row && request) list.toRequest.emplace_back(!id.isNull() ? id : subdomain, !id.isNull());
    } else {
        row = findOrCreateStation(id, subdomain, context, true, request, lastModified, false, false);
    }
    if (row) list.index(row);
    return row;
}

void EntityManager::saveKeyedImport(ListImport& list, const cd::ManagedObjectContextPtr& context) {
    saveLocalContext(context);
    auto rest = restClient();
    if (!rest) return;
    for (const auto& [key, byNumber] : list.toRequest) {
        if (byNumber)
            rest->fetchStationForNumber(key);
        else
            rest->fetchStationForSubdomain(key.asString());
    }
    list.toRequest.clear();
}

cd::ManagedObjectPtr EntityManager::insertStation(const ns::Value& id, const ns::Value& subdomain, bool autoplay,
                                                  const cd::ManagedObjectContextPtr& context) {
    auto row = context->insertNewObject(model::kStationEntity);
    if (!row) return nullptr;
    if (!id.isNull()) row->setValue("id", id);
    if (!subdomain.isNull()) row->setValue("subdomain", subdomain);
    row->setValue("autoplay", autoplay);
    return row;
}

cd::ManagedObjectPtr EntityManager::stationWithId(const ns::Value& stationId,
                                                  const cd::ManagedObjectContextPtr& context, bool create) {
    return stationWithId(stationId, ns::Value(), context, create, create, std::nullopt, false);
}

cd::ManagedObjectPtr EntityManager::stationWithId(const ns::Value& stationId,
                                                  const cd::ManagedObjectContextPtr& context, bool create,
                                                  bool request) {
    return stationWithId(stationId, ns::Value(), context, create, request, std::nullopt, false);
}

cd::ManagedObjectPtr EntityManager::stationWithId(const ns::Value& stationId,
                                                  const cd::ManagedObjectContextPtr& context, bool create, bool request,
                                                  bool autoplay) {
    return stationWithId(stationId, ns::Value(), context, create, request, std::nullopt, autoplay);
}

cd::ManagedObjectPtr EntityManager::stationWithId(const ns::Value& stationId,
                                                  const cd::ManagedObjectContextPtr& context, bool create, bool request,
                                                  std::optional<ns::Date> lastModified, bool autoplay) {
    return stationWithId(stationId, ns::Value(), context, create, request, lastModified, autoplay);
}

cd::ManagedObjectPtr EntityManager::stationWithSubdomain(const ns::Value& subdomain,
                                                         const cd::ManagedObjectContextPtr& context, bool create,
                                                         bool request, std::optional<ns::Date> lastModified,
                                                         bool autoplay) {
    return stationWithId(ns::Value(), subdomain, context, create, request, lastModified, autoplay);
}

// --- streams ---------------------------------------------------------------------

void EntityManager::deleteAllStreamsForStationId(const ns::Value& rawId, const cd::ManagedObjectContextPtr& context) {
    auto id = imports::stationId(rawId);
    // Without an id the condition would reach the streams of every station
    // that has none.
    if (!context || id.isNull()) return;
    // Through the stations of the id: the streams are reached by their
    // owner's key instead of a search through every stream.
    cd::FetchRequest fetch(model::kStationEntity);
    fetch.predicate = key("id") == id;
    auto rows = context->executeFetchRequest(fetch);
    if (!rows) return;
    for (const auto& station : *rows)
        for (const auto& stream : station->objects("streamURLs")) context->deleteObject(stream);
    saveLocalContext(context);
}

cd::ManagedObjectPtr EntityManager::streamMOWithId(const ns::Value& streamId, const ns::Value& stationId,
                                                   const cd::ManagedObjectContextPtr& context, bool create,
                                                   bool isOriginal) {
    if (!context) return nullptr;
    cd::FetchRequest fetch(model::kStreamEntity);
    fetch.predicate = key("id") == streamId && key("station.id") == imports::stationId(stationId) &&
                      key("original") == isOriginal;
    auto rows = context->executeFetchRequest(fetch);
    if (!rows) return nullptr;
    if (!rows->empty()) return rows->back();
    if (!create) return nullptr;
    auto stream = context->insertNewObject(model::kStreamEntity);
    if (!stream) return nullptr;
    imports::assign(stream, "id", streamId);
    if (auto station = stationWithId(stationId, context, true)) stream->setObject("station", station);
    stream->setValue("original", isOriginal);
    return stream;
}

// --- the station record ------------------------------------------------------------

bool EntityManager::mapStationRecord(const ns::Value& record, const cd::ManagedObjectContextPtr& context,
                                     bool fullRecord, bool requestIfNotExists, StationMapping& out, ListImport* ahead) {
    using imports::at;
    if (!record.isDictionary()) return false;
    // The value-wrapped form keeps several fields in dictionaries under
    // "value"; list entries always come plain.
    const bool wrapped = fullRecord && record.get("continent").isDictionary();

    const ns::Value recordId = imports::stationId(record.get("id"));
    const ns::Value recordSubdomain = imports::wrappedText(record.get("subdomain"));
    cd::ManagedObjectPtr row;
    if (ahead) {
        const ns::Value subdomainKey = imports::nonEmptyText(recordSubdomain);
        if (recordId.isNull() && subdomainKey.isNull()) return false;
        auto rows = ahead->matching(recordId, subdomainKey, context);
        keepRowsOfStation(rows, recordId);
        if (rows.size() == 1)
            row = rows.front();
        else if (rows.empty())
            row = insertStation(recordId, subdomainKey, false, context);
    }
    if (!row)
        row = findOrCreateStation(recordId, recordSubdomain, context, true, requestIfNotExists, std::nullopt, false,
                                  fullRecord);
    if (!row) return false;

    if (fullRecord) row->setValue("highlighted", !row->value("highlightedSection").isNull());

    copyLogos(row, record, out.missingImages);

    copyStationFields(row, record, wrapped, recordId);

    static const std::pair<const char*, const char*> kGroupings[] = {
        {"types", model::kTypeEntity}, {"genres", model::kGenreEntity}, {"topics", model::kTopicEntity}};
    for (const auto& [listKey, entity] : kGroupings) {
        auto list = wrapped ? at(record, std::string(listKey) + ".value") : at(record, listKey);
        for (const auto& name : imports::arrayOf(list.value_or(ns::Value()))) {
            auto text = imports::nonEmptyText(name);
            if (text.isNull()) continue;
            cd::ManagedObjectPtr group;
            if (ahead) {
                auto& known = ahead->groupings[{entity, *text.getString()}];
                if (!known) known = entityNamed(entity, text, context);
                group = known;
            } else {
                group = entityNamed(entity, text, context);
            }
            if (group) group->addObject("stations", row);
        }
    }
    for (const char* archiveKey : {"types", "genres", "topics", "family", "language"}) {
        auto v = at(record, archiveKey);
        if (v && !v->isNull()) row->setValue(std::string(archiveKey) + "Data", imports::archived(*v));
    }

    // Streams are rebuilt from the record's lists. A full record is the
    // whole station: without a list it has no streams, and the old rows
    // would go on playing addresses the service no longer gives. A list
    // entry may come without its streams; it leaves the stored ones alone.
    const ns::Array* streams = nullptr;
    for (const char* path : {"streamUrls", "station.streamUrls"}) {
        auto list = at(record, path);
        if (list && list->isArray()) {
            streams = list->getArray();
            break;
        }
    }
    auto originals = at(record, "station.originalStreamUrls");
    const ns::Array* originalStreams = originals && originals->isArray() ? originals->getArray() : nullptr;
    if (streams) row->setValue("streamURLsData", imports::archived(ns::Value(*streams)));
    if (streams || originalStreams || fullRecord) {
        const ns::Value rowId = row->value("id");
        if (!rowId.isNull() && fullRecord) {
            deleteAllStreamsForStationId(rowId, context);
        } else {
            // A list entry's row is saved with its batch; without an id
            // only the row's own streams are its.
            for (const auto& stream : row->objects("streamURLs")) context->deleteObject(stream);
            if (fullRecord) saveLocalContext(context);
        }
        if (streams) addStreamRows(row, *streams, false, fullRecord, context);
        if (originalStreams) addStreamRows(row, *originalStreams, true, fullRecord, context);
    }

    if (row->value("autoplay").asBool()) {
        row->setValue("autoplay", false);
        out.playbackDue = true;
    }
    if (fullRecord) saveLocalContext(context);
    if (ahead) ahead->index(row);
    out.objectID = row->objectID();
    out.stationId = row->value("id");
    out.podcast = row->value("type") == ns::Value("podcast");
    return true;
}

void EntityManager::startPlayback(const ns::Value& stationId) {
    std::function<void(const ns::Value&)> play;
    {
        std::lock_guard<std::mutex> lock(collaboratorsMutex_);
        play = playStationHandler_;
    }
    if (play) ns::DispatchQueue::main()->async([play, stationId] { play(stationId); });
}

void EntityManager::saveStation(const ns::Value& json) { saveStation(json, false); }

void EntityManager::saveStation(const ns::Value& json, bool onlyBasicData) {
    StationMapping mapping;
    bool mapped = false;
    performImport([&](const cd::ManagedObjectContextPtr& context) {
        mapped = mapStationRecord(json, context, true, !onlyBasicData, mapping);
        // Saved by now: the player finds the station's streams.
        if (mapped && mapping.playbackDue) startPlayback(mapping.stationId);
    });
    if (!mapped) return;
    auto rest = restClient();
    if (!rest) return;
    rest->fetchMissingImages(mapping.missingImages, mapping.objectID);
    if (mapping.podcast && !mapping.stationId.isNull())
        rest->fetchMissingPodcastEpisodesForStationNumber(mapping.stationId);
}

namespace {
// The order a list's entries are mapped in, so that importing the same list
// again changes nothing. An entry without an id names its station by the
// subdomain alone; when an entry with an id names that subdomain too, the
// list itself says which station it is (the last such entry's id, the one
// that holds the subdomain at the list's end), and the entry is mapped with
// that id. The entries left without an id come after all the others: an
// entry with an id can move a stored station off the subdomain, and the
// subdomain is then another station's, also when the list comes again.
std::vector<ns::Value> stationListOrder(const ns::Array& items) {
    std::unordered_map<std::string, ns::Value> idOfSubdomain;
    for (const auto& entry : items) {
        const ns::Value id = imports::stationId(entry.get("id"));
        const ns::Value subdomain = imports::nonEmptyText(imports::wrappedText(entry.get("subdomain")));
        if (!id.isNull() && !subdomain.isNull()) idOfSubdomain[subdomain.asString()] = id;
    }
    std::vector<ns::Value> ordered, byKeyAlone;
    ordered.reserve(items.size());
    for (const auto& entry : items) {
        if (!imports::stationId(entry.get("id")).isNull()) {
            ordered.push_back(entry);
            continue;
        }
        const ns::Value subdomain = imports::nonEmptyText(imports::wrappedText(entry.get("subdomain")));
        const auto named = subdomain.isNull() ? idOfSubdomain.end() : idOfSubdomain.find(subdomain.asString());
        if (named == idOfSubdomain.end()) {
            byKeyAlone.push_back(entry);
            continue;
        }
        ns::Value withId = entry;
        withId.set("id", named->second);
        ordered.push_back(std::move(withId));
    }
    ordered.insert(ordered.end(), std::make_move_iterator(byKeyAlone.begin()),
                   std::make_move_iterator(byKeyAlone.end()));
    return ordered;
}
}  // namespace

void EntityManager::saveStationList(const ns::Value& json) {
    const ns::Value list = json.get("items");
    const auto* received = list.getArray();
    if (!received) return;
    const std::vector<ns::Value> ordered = stationListOrder(*received);
    const auto* items = &ordered;
    performImport([&](const cd::ManagedObjectContextPtr& context) {
        // The batches are saved as they are mapped (a crash keeps the ones
        // before it) but merged as one when the list is through.
        holdMerges(context);
        struct Release {
            EntityManager* self;
            const cd::ManagedObjectContextPtr& context;
            ~Release() { self->releaseMerges(context); }
        } release{this, context};
        ListImport list;
        list.readAhead(*items, context);
        std::vector<StationMapping> batch;
        auto flush = [&] {
            if (batch.empty()) return;
            saveLocalContext(context);
            // The rows are stored: the image downloads and the player find them.
            auto rest = restClient();
            for (const auto& mapping : batch) {
                if (rest) rest->fetchMissingImages(mapping.missingImages, mapping.objectID);
                if (mapping.playbackDue) startPlayback(mapping.stationId);
            }
            batch.clear();
        };
        for (const auto& entry : *items) {
            StationMapping mapping;
            if (!mapStationRecord(entry, context, false, false, mapping, &list)) continue;
            batch.push_back(std::move(mapping));
            if (batch.size() >= kListBatchSize) flush();
        }
        flush();
    });
}

// --- deletion ------------------------------------------------------------------------

void EntityManager::deleteStationBySubdomain(const std::string& subdomain) {
    if (subdomain.empty()) return;
    performImport([&](const cd::ManagedObjectContextPtr& context) {
        if (auto row = stationWithSubdomain(ns::Value(subdomain), context, false, false, std::nullopt, false)) {
            context->deleteObject(row);
            saveLocalContext(context);
        }
    });
}

void EntityManager::deleteStationWithId(const ns::Value& stationId) {
    if (imports::stationId(stationId).isNull()) return;
    performImport([&](const cd::ManagedObjectContextPtr& context) {
        if (auto row = stationWithId(stationId, context, false, false)) {
            context->deleteObject(row);
            saveLocalContext(context);
        }
    });
}

void EntityManager::deleteStationByRequestedKey(const ns::Value& station) {
    if (station.isNumber() && !station.isBool())
        deleteStationWithId(station);
    else if (const auto* subdomain = station.getString())
        deleteStationBySubdomain(*subdomain);
}

}  // namespace vantuo
