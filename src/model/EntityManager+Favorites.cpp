// The listener's favourite stations in the local store: the ordered
// favoriteStations of the current user's row.

#include <algorithm>
#include <exception>

#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "model/EntityManager.h"
#include "model/ImportValues.h"

namespace vantuo {

namespace {

// Adds, removes and reorders the current user's favourite stations, and can undo each of those
// changes. addFavoriteStation, removeFavoriteStation and moveFavoriteStation all go through
// changeFavorite. It edits the ordered favoriteStations relation on a fresh private context and
// saves it. It returns a FavoriteChange that keeps the station's former index and predecessor,
// which undoFavoriteChange uses to put the station back. saveBookmarks hands the server's bookmark
// count to the device-information handler, and saveBookmarkReply turns a bookmark reply into an
// add. Both handlers are copied under collaboratorsMutex_ before they are called.
constexpr const char* kFavorites = "favoriteStations";
// Seconds the main queue waits before it calls the bookmarks-updated handler.
constexpr ns::TimeInterval kBookmarkUpdateDelay = 3;

// The user row's key: the account id as the account reply gave it.
ns::Value userKey(const ns::Value& accountId) {
    // Only a number or a text is used as the key; any other value becomes a null Value.
    return accountId.isNumber() || accountId.isString() ? accountId : ns::Value();
}

std::string messageText(const char* key) {
    // Each "%s" in the localized message is replaced by the localized name of the favourites list.
    return imports::replacingAll(ns::localized(key), "%s", ns::localized("vto_label_myStations"));
}

// Where a station goes back to: behind its former predecessor when that is
// still a favourite, else at its former index. `favorites` must not hold the
// station itself.
std::size_t formerPlace(const EntityManager::FavoriteChange& change, const std::vector<cd::ManagedObjectPtr>& favorites) {
    // No predecessor means the station was first, so it goes back to the front.
    if (!change.formerPredecessor) return 0;
    // Example: a predecessor now at index 2 puts the station back at 3, right behind it.
    for (std::size_t i = 0; i < favorites.size(); ++i)
        if (favorites[i]->objectID() == change.formerPredecessor) return i + 1;
    // The predecessor is no longer a favourite, so the former index is used, clamped to the end:
    // formerIndex 5 in a list of 3 gives 3.
    return std::min(change.formerIndex, favorites.size());
}

}  // namespace

// Looks up the rows, reads the old place, edits and records the change all in one performAndWait
// on a fresh private context. It returns nullopt when no station or user row is found, when a
// move's station or target is not a favourite, or when an exception stops the edit.
std::optional<EntityManager::FavoriteChange> EntityManager::changeFavorite(FavoriteChange::Kind kind,
                                                                           const ns::Value& station,
                                                                           const ns::Value& behind,
                                                                           bool calledFromLegacyCode) {
    using Kind = FavoriteChange::Kind;
    // Read once, outside the block, and stored in the change so that undo finds the same user row.
    const ns::Value userId = userKey(currentUserId());
    std::optional<FavoriteChange> change;
    auto context = createPrivateContext();
    if (!context) return std::nullopt;
    context->performAndWait([&] {
        try {
            cd::ManagedObjectPtr row;
            if (kind == Kind::Add) {
                // A number is an id; a text (a message action's station name)
                // is a subdomain.
                row = station.isString() ? stationWithSubdomain(station, context, true, true, std::nullopt, false)
                                         : stationWithId(station, context, true, true, std::nullopt, false);
            } else {
                row = stationWithId(station, context, kind == Kind::Remove);
            }
            // Without a station row or a user row, change stays empty and the caller gets nullopt.
            if (!row) return;
            auto user = userWithID(userId, context);
            if (!user) return;
            const auto favorites = user->objects(kFavorites);
            const auto index = user->indexOfObject(kFavorites, row);

            FavoriteChange c;
            c.kind = kind;
            c.userId = userId;
            c.station = row->objectID();
            // wasFavorite, the former index and the predecessor are all read before the edit. For
            // a station at index 0 there is no predecessor.
            c.wasFavorite = index.has_value();
            if (index) {
                c.formerIndex = *index;
                if (*index > 0) c.formerPredecessor = favorites[*index - 1]->objectID();
            }
            switch (kind) {
                // An add runs even when the station already is a favourite; wasFavorite records
                // this, so undo leaves the station in place.
                case Kind::Add: user->addObject(kFavorites, row); break;
                case Kind::Remove: user->removeObject(kFavorites, row); break;
                case Kind::Move: {
                    // Moving a station that is not a favourite changes nothing and yields nullopt.
                    if (!index) return;
                    std::size_t target = 0;
                    // A behind id below 1 puts the station at index 0. Otherwise the station goes
                    // right after that station, which must itself be a favourite, or the move is
                    // dropped.
                    if (behind.asInt() >= 1) {
                        auto predecessor = stationWithId(behind, context, false);
                        auto at = predecessor ? user->indexOfObject(kFavorites, predecessor) : std::nullopt;
                        if (!at) return;
                        target = *at + 1;
                    }
                    // The station is taken out before it is put back.
                    if (*index < target) --target;
                    user->moveObject(kFavorites, *index, target);
                    break;
                }
            }
            // Set last, so an early return or an exception leaves change empty.
            change = c;
        } catch (const std::exception& e) {
            // The exception is logged and not rethrown; the caller sees nullopt.
            ns::Log::error("import", std::string("favourites not changed: ") + e.what());
        }
    });
    if (!change) return std::nullopt;
    // Saved in a second block on the context's queue, and only after an edit was made.
    context->performAndWait([&] { saveLocalContext(context); });

    // A legacy call shows no overlay and sends no notification. A move shows no message but still
    // notifies.
    if (!calledFromLegacyCode) {
        if (kind == Kind::Add) postOverlayMessage(kSuccessNotification, messageText("vto_msg_success_favouriteStored"));
        if (kind == Kind::Remove)
            postOverlayMessage(kSuccessNotification, messageText("vto_msg_success_favouriteRemoved"));
        notifyLegacyCodeAboutBookmarkChanges();
    }
    return change;
}

// A text station is taken as a subdomain and a number as an id; see changeFavorite.
std::optional<EntityManager::FavoriteChange> EntityManager::addFavoriteStation(const ns::Value& station,
                                                                               bool calledFromLegacyCode) {
    return changeFavorite(FavoriteChange::Kind::Add, station, ns::Value(), calledFromLegacyCode);
}

std::optional<EntityManager::FavoriteChange> EntityManager::removeFavoriteStation(const ns::Value& stationId,
                                                                                  bool calledFromLegacyCode) {
    return changeFavorite(FavoriteChange::Kind::Remove, stationId, ns::Value(), calledFromLegacyCode);
}

std::optional<EntityManager::FavoriteChange> EntityManager::moveFavoriteStation(const ns::Value& stationId,
                                                                                const ns::Value& behindStationId,
                                                                                bool calledFromLegacyCode) {
    return changeFavorite(FavoriteChange::Kind::Move, stationId, behindStationId, calledFromLegacyCode);
}

// Reverts only when the store still shows the change's result. An add is undone if the station was
// not a favourite before and is one now. A remove is undone if it was a favourite and is not one
// now. A move is undone if the station was a favourite and still is.
void EntityManager::undoFavoriteChange(const FavoriteChange& change) {
    using Kind = FavoriteChange::Kind;
    performImport([&](const cd::ManagedObjectContextPtr& context) {
        // A station deleted since the change turns the undo into a no-op.
        auto station = context->existingObjectWithID(change.station);
        auto user = station ? userWithID(change.userId, context) : nullptr;
        if (!user) return;
        auto now = user->indexOfObject(kFavorites, station);
        switch (change.kind) {
            case Kind::Add:
                if (change.wasFavorite || !now) return;
                user->removeObject(kFavorites, station);
                break;
            case Kind::Remove:
                if (!change.wasFavorite || now) return;
                user->insertObject(kFavorites, station, formerPlace(change, user->objects(kFavorites)));
                break;
            case Kind::Move: {
                if (!change.wasFavorite || !now) return;
                // formerPlace needs the list without the station, so the station is erased from
                // this copy before the target index is worked out.
                auto others = user->objects(kFavorites);
                others.erase(others.begin() + static_cast<std::ptrdiff_t>(*now));
                user->moveObject(kFavorites, *now, formerPlace(change, others));
                break;
            }
        }
        saveLocalContext(context);
    });
}

// The handler is copied under the mutex and then called outside it, on the main queue after
// kBookmarkUpdateDelay seconds, so the lock is never held while the handler runs.
void EntityManager::notifyLegacyCodeAboutBookmarkChanges() {
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(collaboratorsMutex_);
        handler = bookmarksUpdatedHandler_;
    }
    if (!handler) return;
    ns::DispatchQueue::main()->after(kBookmarkUpdateDelay, [handler] { handler(); });
}

void EntityManager::saveBookmarks(const ns::Value& json) {
    auto total = imports::at(json, "stationBookmarks.totalItemCount");
    // Without a count there is nothing to tell; a missing reply is no zero.
    if (!total || !((total->isNumber() && !total->isBool()) || total->isString())) return;
    std::function<void(const ns::Dictionary&)> handler;
    {
        std::lock_guard<std::mutex> lock(collaboratorsMutex_);
        handler = deviceInformationHandler_;
    }
    // The count is passed as decimal text under number_of_favorites.
    if (handler) handler(ns::Dictionary{{"number_of_favorites", ns::Value(std::to_string(total->asInt()))}});
}

void EntityManager::saveBookmarkReply(const ns::Value& json, const ns::Value& stationName) {
    // Only an explicit success other than 1 counts as an error. A reply without success adds the
    // station by its name.
    if (const auto* success = json.find("success"); success && success->asInt() != 1) {
        postOverlayMessage(kErrorNotification, ns::localized("vto_msg_error_favouritesStoringBroken"));
        return;
    }
    // false means not a legacy call, so the success overlay shows and legacy code is notified.
    addFavoriteStation(stationName, false);
}

}  // namespace vantuo
