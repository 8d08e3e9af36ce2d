/*
 * Turns a decoded reply into a write to the local store. The entity-manager store routes each
 * download type to its import on the shared entity manager and takes the extra arguments some
 * imports need from the download's additional data. The save operation's main simply runs that
 * dispatch once with the reply, type and additional data it was given, and logs the failure if the
 * import throws.
 */
#include "service/JSONSaveOperation.h"

#include <exception>

#include "foundation/Log.h"
#include "model/EntityManager.h"

namespace vantuo {

namespace {

// Looks up one key of the additional data; a missing key yields a null value, so an import gets
// null instead of failing on a download that carried no such entry.
ns::Value additional(const ns::Dictionary& data, const char* key) {
    auto it = data.find(key);
    return it == data.end() ? ns::Value() : it->second;
}

}  // namespace

// --- the entity manager's imports --------------------------------------------

void EntityManagerDownloadStore::saveJSON(DownloadType type, const ns::Value& json,
                                          const ns::Dictionary& additionalData) {
    auto em = EntityManager::sharedInstance();
    // One case per enumerator; any other number of the underlying type matches no case and imports
    // nothing.
    switch (type) {
    case DownloadTypePodcastEpisodes:
        // Episodes are filed under the station id the download carried, null if it carried none.
        em->savePodcastEpisodes(json, additional(additionalData, kDownloadStationIdKey));
        break;
    case DownloadTypeStation:
        em->saveStation(json);
        break;
    case DownloadTypeSearch:
        // A missing term or segment is a null value here, and asString() decides what text it
        // becomes.
        em->handleSearchStationJSON(json, additional(additionalData, kDownloadTermKey).asString(),
                                    additional(additionalData, kDownloadSegmentKey).asString());
        break;
    case DownloadTypeHighlights:
        em->saveHighlightStations(json);
        break;
    case DownloadTypeNowPlaying:
        em->saveNowPlaying(json);
        break;
    case DownloadTypeAddBookmark:
        // The reply says whether the service took the favourite; the store
        // adds it only then, and tells the user otherwise.
        em->saveBookmarkReply(json, additional(additionalData, kDownloadStationNameKey));
        break;
    case DownloadTypeGenres:
        em->saveGenres(json);
        break;
    case DownloadTypeTopics:
        em->saveTopics(json);
        break;
    case DownloadTypeCountries:
        em->saveCountries(json);
        break;
    case DownloadTypeLanguages:
        em->saveLanguages(json);
        break;
    case DownloadTypeCities:
        em->saveCities(json);
        break;
    case DownloadTypeEditorTips:
        em->saveEditorTips(json);
        break;
    case DownloadTypeLocalStations:
        em->saveLocalStations(json);
        break;
    case DownloadTypeRecommended:
        em->saveRecommendedStations(json);
        break;
    case DownloadTypeStationList:
        em->saveStationList(json);
        break;
    case DownloadTypeBookmarks:
        em->saveBookmarks(json);
        break;
    }
}

void EntityManagerDownloadStore::saveImageData(const ns::Data& data, const std::string& imageURL,
                                               const std::string& imageName, const cd::ObjectID& entityID) {
    EntityManager::sharedInstance()->saveImageData(data, imageURL, imageName, entityID);
}

void EntityManagerDownloadStore::deleteStationByRequestedKey(const ns::Value& station) {
    EntityManager::sharedInstance()->deleteStationByRequestedKey(station);
}

// --- the operation -----------------------------------------------------------

JSONSaveOperation::JSONSaveOperation(ns::Value json, DownloadType downloadType, std::shared_ptr<DownloadStore> store)
    : json_(std::move(json)), downloadType_(downloadType), store_(std::move(store)) {
    if (!store_) store_ = std::make_shared<EntityManagerDownloadStore>();
}

// The queue calls this once the operation runs; all its work is the dispatch, so saveJSONData()
// can also be called directly to import at once.
void JSONSaveOperation::main() { saveJSONData(); }

void JSONSaveOperation::saveJSONData() {
    try {
        store_->saveJSON(downloadType_, json_, additionalData_);
    } catch (const std::exception& e) {
        // A reply the import chokes on is dropped; the queue goes on.
        ns::Log::error("rest", "import of download type " + std::to_string(downloadType_) + " failed: " + e.what());
    }
}

}  // namespace vantuo
