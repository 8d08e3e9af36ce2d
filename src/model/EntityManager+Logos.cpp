// Station logos: named by the digest of their bytes, which are kept apart
// (model/StoredLogos.h, model/StoredPictures.h); what is missing of them;
// and the tidying of what older versions and earlier runs left.

#include <set>
#include <string>
#include <vector>

#include "data/FetchRequest.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "model/EntityManager.h"
#include "model/ImportValues.h"
#include "model/Model.h"
#include "model/PictureDecoder.h"
#include "model/StoredPictures.h"
#include "ui/core/OutsidePictures.h"

namespace vantuo {

using cd::key;

namespace {

// Rows whose logos are moved out at each save: each holds its bytes until
// then.
constexpr std::size_t kLogoRowsASave = 16;

}  // namespace

bool EntityManager::keepLogo(cd::ManagedObject& station, const model::LogoAttributes& logo, const ns::Data& bytes,
                             std::string digest) {
    if (digest.empty()) digest = ui::OutsidePictures::digestOf(bytes);
    if (!model::StoredPictures::keep(digest, bytes)) return false;
    station.setValue(logo.digest, ns::Value(digest));
    if (!station.value(logo.bytesInRow).isNull()) station.setValue(logo.bytesInRow, ns::Value());
    return true;
}

void EntityManager::checkMissingLogosForStation(const cd::ManagedObjectPtr& station) {
    if (!station || station->entity().name() != model::kStationEntity) return;
    auto rest = restClient();
    // A program that shows no pictures fetches none.
    if (!rest || !model::hasPictureDecoder()) return;
    const std::string subdomain = station->value("subdomain").asString();
    if (rest->lastLogoCheckForStationSubdomain(subdomain, 60)) return;
    rest->setLastLogoCheckDateForStationSubdomain(subdomain);

    ns::Array missing;
    bool stationRequested = false;
    for (const auto& logo : model::kLogoAttributes) {
        const ns::Value url = imports::nonEmptyText(station->value(logo.address));
        if (!url.isNull()) {
            // The view found no picture: none stored (a row an older version
            // wrote shows its own bytes, which held none), one the run's
            // pictures refused, or bytes gone from where they were kept.
            const std::string digest = station->value(logo.digest).asString();
            if (digest.empty() || model::isRefusedPicture(digest) || !model::StoredPictures::holds(digest))
                missing.push_back(ns::Value::dict({{"imageURL", url}, {"attributeName", ns::Value(logo.address)}}));
        } else if (!subdomain.empty() && !stationRequested) {
            rest->fetchStationForSubdomain(subdomain);
            stationRequested = true;
        }
    }
    if (station->objectID()) rest->fetchMissingImages(missing, station->objectID());
}

void EntityManager::saveImageData(const ns::Data& imageData, const std::string& imageURL, const std::string& imageName,
                                  const cd::ObjectID& entityID) {
    // The attribute names come back from the download operation; only a
    // logo's address attribute is written.
    const auto* logo = model::logoAttributesNamed(imageName);
    if (!logo || !entityID || imageData.empty()) return;
    // Named once, as they arrive: what shows them later asks by the name.
    const std::string digest = ui::OutsidePictures::digestOf(imageData);
    if (digest.empty() || model::isRefusedPicture(digest)) return;
    bool ran = performImport([&](const cd::ManagedObjectContextPtr& context) {
        auto object = context->existingObjectWithID(entityID);
        if (!object || object->entity().name() != model::kStationEntity) return;
        if (!keepLogo(*object, *logo, imageData, digest)) return;
        object->setValue(logo->address, ns::Value(imageURL));
        saveLocalContext(context);
    });
    if (ran) enqueueNotificationCoalescedOnName(kInageSavedNotification);
}

void EntityManager::tidyStoredLogos() {
    if (tidyingLogos_.exchange(true)) return;
    std::weak_ptr<EntityManager> weak = weak_from_this();
    ns::DispatchQueue::global(ns::DispatchQueue::QoS::Utility)->async([weak] {
        while (auto self = weak.lock())
            if (!self->moveSomeLogosOutOfRows(kLogoRowsASave)) break;
        if (auto self = weak.lock()) self->removeLogosNoStationNames();
    });
}

bool EntityManager::moveSomeLogosOutOfRows(std::size_t rows) {
    bool more = false;
    performImport([&](const cd::ManagedObjectContextPtr& context) {
        cd::FetchRequest request(model::kStationEntity);
        request.predicate = key(model::kLogoAttributes[0].bytesInRow).isNotNil() ||
                            key(model::kLogoAttributes[1].bytesInRow).isNotNil();
        request.fetchLimit = rows;
        auto found = context->executeFetchRequest(request);
        if (!found || found->empty()) return;
        bool kept = true;
        for (const auto& station : *found)
            for (const auto& logo : model::kLogoAttributes) {
                const ns::Value bytes = station->value(logo.bytesInRow);
                const auto* data = bytes.getData();
                if (bytes.isNull()) continue;
                if (!data || data->empty())
                    station->setValue(logo.bytesInRow, ns::Value());
                else
                    // Where it cannot be kept (a full disk), the row keeps
                    // it, and shows it; the rest waits for the next run.
                    kept = keepLogo(*station, logo, *data) && kept;
            }
        saveLocalContext(context);
        // A save that failed keeps its changes, and the rows would come back.
        more = kept && found->size() == rows && !context->hasChanges();
    });
    return more;
}

void EntityManager::removeLogosNoStationNames() {
    std::set<std::string> named;
    bool read = false;
    performImport([&](const cd::ManagedObjectContextPtr& context) {
        read = true;
        for (const auto& logo : model::kLogoAttributes) {
            cd::FetchRequest request(model::kStationEntity);
            request.predicate = key(logo.digest).isNotNil();
            request.propertiesToFetch = {logo.digest};
            request.returnsDistinctResults = true;
            auto rows = context->executeDictionaryFetchRequest(request);
            if (!rows) {
                read = false;
                return;
            }
            for (const auto& row : *rows)
                if (auto at = row.find(logo.digest); at != row.end()) named.insert(at->second.asString());
        }
    });
    // Without the store's answer every picture would look unnamed.
    if (read) model::StoredPictures::keepOnly(named);
}

}  // namespace vantuo
