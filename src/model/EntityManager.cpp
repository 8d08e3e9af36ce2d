/*
 * Keeps one shared EntityManager that reads and rewrites station, podcast episode, stream and user
 * rows in a persistent store, and tracks which of them is playing. sharedInstance builds it once,
 * then subscribes it to stream-changed and play notifications on the main queue; those handlers
 * rewrite streamPlayingStatus rows and record the requested station in memory and in user
 * defaults. Imports run in private contexts whose saves reach the main context either at once, in
 * slices, or, while held, gathered per context and merged once on release. Generic helpers
 * fetch-or-insert rows by key, rewrite one attribute across matching rows, and sort id lists into
 * stored and not yet stored.
 */
#include "model/EntityManager.h"

#include "model/AccountBackup.h"

#include <set>
#include <vector>

#include "data/Errors.h"
#include "data/FetchRequest.h"
#include "foundation/Archive.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/SingletonResets.h"
#include "foundation/UserDefaults.h"
#include "model/Model.h"
#include "model/PlayRequest.h"
#include "model/StoreStack.h"
#include "model/StoredStation.h"
#include "foundation/TerminalText.h"

namespace vantuo {

namespace {

// Tests drop the shared instance between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kResetRegistered =
    ns::SingletonResets::add("EntityManager", [] { EntityManager::resetSharedInstanceForTesting(); });

// Posted by the streamer and by the play buttons; observed here.
constexpr const char* kStreamChangedNotification = "StreamChanged";

// Guards g_shared, g_registered and g_observers together.
std::mutex g_mutex;
std::shared_ptr<EntityManager> g_shared;
// Keeps registerNotifications to one set of observers until resetSharedInstanceForTesting clears
// it.
bool g_registered = false;
// Observer tokens are held here so they live until resetSharedInstanceForTesting clears them.
std::vector<std::shared_ptr<ns::NotificationCenter::Token>> g_observers;

}  // namespace

std::shared_ptr<EntityManager> EntityManager::sharedInstance() {
    std::shared_ptr<EntityManager> made;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Checked under the lock, so concurrent first callers get the same instance and only one
        // is ever built.
        if (g_shared) return g_shared;
        made = std::make_shared<EntityManager>();
        // With no store stack the coordinator stays empty, and createPrivateContext then returns
        // null for every caller.
        if (auto stack = model::storeStack()) made->coordinator_ = stack->persistentStoreCoordinator();
        g_shared = made;
    }
    // Run after the lock is released: registerNotifications locks g_mutex itself, and std::mutex
    // is not recursive, so calling it inside the block would deadlock.
    made->registerNotifications();
    // Clears any playing status left in the store, so no station starts out marked as playing.
    made->setAllStationsToNotPlaying();
    return made;
}

// Clearing g_registered lets the next sharedInstance register its observers again; callers still
// holding the old pointer keep that object, but it receives no more notifications from these
// tokens.
void EntityManager::resetSharedInstanceForTesting() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_shared.reset();
    g_observers.clear();
    g_registered = false;
}

void EntityManager::registerNotifications() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_registered) return;
    g_registered = true;
    // A weak pointer, so the observers never keep the manager alive; each handler does nothing
    // once it has gone.
    std::weak_ptr<EntityManager> weak = weak_from_this();
    auto& center = ns::NotificationCenter::defaultCenter();
    g_observers.push_back(std::make_shared<ns::NotificationCenter::Token>(center.addObserver(
        kStreamChangedNotification, nullptr, ns::DispatchQueue::main(), [weak](const ns::Notification& n) {
            auto self = weak.lock();
            if (!self) return;
            auto url = n.userInfo.get("streamURL").asString();
            // Every stream change updates podcast episodes first and stations second; the station
            // update may fall back to the podcast path itself when no stream row has the URL.
            auto status = static_cast<unsigned long>(n.userInfo.get("streamStatus").asInt());
            self->setStreamPlayingStatusForPodcastStream(status, url);
            self->setStreamPlayingStatusForStationStream(status, url);
        })));
    g_observers.push_back(std::make_shared<ns::NotificationCenter::Token>(center.addObserver(
        kPlayNotification, nullptr, ns::DispatchQueue::main(), [weak](const ns::Notification& n) {
            if (auto self = weak.lock()) {
                // The requested id recorded here is what setStreamPlayingStatusForStationStream
                // later ranks highest among stations sharing one address.
                self->markRequestedStationFromNotification(n);
                self->saveLastStationFromNotification(n);
            }
        })));
}

// --- contexts and saving -----------------------------------------------------

cd::ManagedObjectContextPtr EntityManager::createPrivateContext() {
    // Without a coordinator there is no context; callers treat null as nothing to do.
    if (!coordinator_) return nullptr;
    auto context = cd::ManagedObjectContext::create(cd::ManagedObjectContext::ConcurrencyType::PrivateQueue);
    context->setName(kPrivateContextName);
    // Under the property-level object-trump policy, this context's changed properties win over the
    // store's on conflict.
    context->setMergePolicy(cd::ManagedObjectContext::MergePolicy::MergeByPropertyObjectTrump);
    context->setPersistentStoreCoordinator(coordinator_);
    std::weak_ptr<EntityManager> weak = weak_from_this();
    // Filtered on this context as sender, so only its own saves are merged.
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        cd::kManagedObjectContextDidSaveNotification, context.get(), nullptr, [weak](const ns::Notification& n) {
            if (auto self = weak.lock()) self->mergeBackgroundChanges(n);
        });
    // The observation lasts exactly as long as the context.
    context->attach(std::make_shared<ns::NotificationCenter::Token>(std::move(token)));
    return context;
}

void EntityManager::mergeBackgroundChanges(const ns::Notification& didSave) {
    auto changes = cd::ContextChanges::from(didSave);
    // Saves from contexts with any other name are ignored here.
    if (!changes || changes->contextName != kPrivateContextName) return;
    {
        std::lock_guard<std::mutex> lock(heldMergesMutex_);
        // Held merges are keyed by the saving context's address, as set by holdMerges.
        auto held = heldMerges_.find(didSave.sender);
        if (held != heldMerges_.end()) {
            // Joined once at the end: growing one list save after save
            // copied a long import's ids again and again.
            held->second.push_back(std::move(changes));
            return;
        }
    }
    // In slices on the main run loop, joined by the saves that arrive
    // meanwhile: a long import's merge leaves room for the frames of the
    // list on screen.
    if (auto main = mainContext_) main->mergeChangesInSlices(didSave);
}

// Starts holding merges for this context until releaseMerges; calling it again for a context
// already held drops the parts gathered so far.
void EntityManager::holdMerges(const cd::ManagedObjectContextPtr& context) {
    std::lock_guard<std::mutex> lock(heldMergesMutex_);
    heldMerges_[context.get()].clear();
}

// Joins every held save of the context in save order and merges them once; a context that was
// never held returns at once.
void EntityManager::releaseMerges(const cd::ManagedObjectContextPtr& context) {
    std::vector<std::shared_ptr<const cd::ContextChanges>> parts;
    {
        std::lock_guard<std::mutex> lock(heldMergesMutex_);
        auto held = heldMerges_.find(context.get());
        if (held == heldMerges_.end()) return;
        parts = std::move(held->second);
        heldMerges_.erase(held);
    }
    auto changes = std::make_shared<cd::ContextChanges>();
    changes->contextName = context->name();
    // Totals are summed first so each list reserves once. Example: saves inserting 2, 5 and 1 rows
    // reserve 8 and append them in that order.
    std::size_t inserted = 0, updated = 0, deleted = 0;
    for (const auto& part : parts) {
        inserted += part->inserted.size();
        updated += part->updated.size();
        deleted += part->deleted.size();
    }
    changes->inserted.reserve(inserted);
    changes->updated.reserve(updated);
    changes->deleted.reserve(deleted);
    for (const auto& part : parts) {
        changes->inserted.insert(changes->inserted.end(), part->inserted.begin(), part->inserted.end());
        changes->updated.insert(changes->updated.end(), part->updated.begin(), part->updated.end());
        changes->deleted.insert(changes->deleted.end(), part->deleted.begin(), part->deleted.end());
    }
    auto main = mainContext_;
    // The hold ends either way; nothing is merged without a main context or when every list is
    // empty.
    if (!main || changes->empty()) return;
    ns::Notification n;
    n.name = cd::kManagedObjectContextDidSaveNotification;
    n.sender = context.get();
    // Built like a did-save notification from the context itself, so mergeChangesInSlices reads it
    // as it reads a real save.
    n.userInfo = ns::Value(ns::Dictionary{{cd::kContextChangesKey, ns::Value(ns::ObjectPtr(changes))}});
    main->mergeChangesInSlices(n);
}

void EntityManager::saveLocalContext(const cd::ManagedObjectContextPtr& context) {
    if (!context) return;
    // A run without a store said so once, when it started; every import
    // would say it again.
    if (const auto coordinator = context->persistentStoreCoordinator();
        coordinator && coordinator->persistentStores().empty())
        return;
    ns::Error error;
    // A failed save is only logged; the caller is not told.
    if (!context->save(&error)) warnOfStoreFailure("import not saved", error);
}

void EntityManager::warnOfStoreFailure(std::string_view what, const ns::Error& error) {
    // Unusable-store errors are dropped silently; any other failure is logged under "data" with
    // its description quoted for the terminal.
    if (cd::isUnusableStoreError(error)) return;
    ns::Log::warning("data", std::string(what) + ": " + ns::terminalQuoted(error.localizedDescription()));
}

// Posts on the main queue when idle, coalesced by name, so several calls before the queue is idle
// end in one posting.
void EntityManager::enqueueNotificationCoalescedOnName(const std::string& name) {
    const void* sender = this;
    ns::DispatchQueue::main()->async([name, sender] {
        ns::Notification n;
        n.name = name;
        n.sender = sender;
        ns::NotificationQueue::defaultQueue().enqueue(std::move(n), ns::NotificationQueue::PostingStyle::WhenIdle,
                                                      ns::NotificationQueue::CoalesceOnName);
    });
}

// --- generic row operations --------------------------------------------------

cd::ManagedObjectPtr EntityManager::entityNamed(std::string_view entityName, const ns::Value& keyValue,
                                                std::string_view keyName, const cd::ManagedObjectContextPtr& context) {
    // Fetch-or-insert: returns the last row whose key equals the value, else inserts one with the
    // key set; a failed fetch is logged and returns null without inserting.
    if (!context) return nullptr;
    cd::FetchRequest request{std::string(entityName)};
    request.predicate = cd::key(std::string(keyName)) == keyValue;
    ns::Error error;
    auto rows = context->executeFetchRequest(request, &error);
    if (!rows) {
        warnOfStoreFailure("lookup in " + std::string(entityName) + " failed", error);
        return nullptr;
    }
    if (!rows->empty()) return rows->back();
    auto row = context->insertNewObject(entityName);
    // The inserted row is only in the context until that context is saved.
    if (row) row->setValue(keyName, keyValue);
    return row;
}

cd::ManagedObjectPtr EntityManager::entityNamed(std::string_view entityName, const ns::Value& name,
                                                const cd::ManagedObjectContextPtr& context) {
    return entityNamed(entityName, name, "name", context);
}

cd::ManagedObjectPtr EntityManager::userWithID(const ns::Value& userID, const cd::ManagedObjectContextPtr& context) {
    // Users are looked up and created by their "id" attribute.
    return entityNamed(model::kUserEntity, userID, "id", context);
}

ns::Value EntityManager::currentUserId() const {
    auto data = storedAccountBackup();
    // No stored backup, or one that does not decode, gives an empty value.
    if (!data) return {};
    auto decoded = ns::Archive::decode(std::string(data->begin(), data->end()));
    if (!decoded) return {};
    return decoded->get("id");
}

void EntityManager::changeEntity(std::string_view entityName, std::string_view attribute, const ns::Value& value,
                                 const cd::Predicate& predicate, const cd::ManagedObjectContextPtr& context) {
    // Sets the attribute on every row the predicate matches; a failed fetch changes nothing, and
    // nothing is saved here, so the caller saves.
    if (!context) return;
    cd::FetchRequest request{std::string(entityName)};
    request.predicate = predicate;
    auto rows = context->executeFetchRequest(request);
    if (!rows) return;
    for (const auto& row : *rows) row->setValue(attribute, value);
}

void EntityManager::changeStationAttribute(std::string_view attribute, const ns::Value& value,
                                           const cd::Predicate& predicate, const cd::ManagedObjectContextPtr& context) {
    changeEntity(model::kStationEntity, attribute, value, predicate, context);
}

void EntityManager::changeStationAttribute(std::string_view attribute, bool useEqual, const ns::Value& oldValue,
                                           const ns::Value& newValue, const cd::ManagedObjectContextPtr& context) {
    auto k = cd::key(std::string(attribute));
    // useEqual picks == or != against oldValue. Example: forgetNowPlayingTitles passes false with
    // empty values, so every station whose nowPlaying is not empty is set to empty.
    changeStationAttribute(attribute, newValue, useEqual ? k == oldValue : k != oldValue, context);
}

void EntityManager::changeStationAttribute(std::string_view attribute, const ns::Value& oldValue,
                                           const ns::Value& newValue, const cd::ManagedObjectContextPtr& context) {
    changeStationAttribute(attribute, true, oldValue, newValue, context);
}

// Blocks until the fetch in a private context is done; no context or a failed fetch gives nullopt,
// otherwise the distinct ids, possibly none.
std::optional<ns::Array> EntityManager::stationdIdsForPredicate(const cd::Predicate& predicate) {
    auto context = createPrivateContext();
    if (!context) return std::nullopt;
    std::optional<ns::Array> ids;
    context->performAndWait([&] {
        cd::FetchRequest request(model::kStationEntity);
        request.predicate = predicate;
        request.propertiesToFetch = {"id"};
        request.returnsDistinctResults = true;
        auto rows = context->executeDictionaryFetchRequest(request);
        if (!rows) return;
        ids.emplace();
        for (const auto& row : *rows) {
            auto it = row.find("id");
            if (it != row.end()) ids->push_back(it->second);
        }
    });
    return ids;
}

std::optional<ns::Array> EntityManager::highlightStationIds() {
    return stationdIdsForPredicate(cd::key("highlighted") == true);
}

std::optional<ns::Array> EntityManager::filterForNotExistingStationIds(const std::optional<ns::Array>& list,
                                                                       const cd::ManagedObjectContextPtr& context) {
    // A missing list, context or coordinator gives nullopt; an empty list gives an empty array.
    if (!list || !context || !context->persistentStoreCoordinator()) return std::nullopt;
    if (list->empty()) return ns::Array{};
    // Ids may arrive as numbers or as their text; the store keeps numbers.
    const bool byId = (*list)[0].asInt() >= 1;
    auto lookupValue = [byId](const ns::Value& entry) {
        if (!byId) return entry;
        auto id = entry.asInt();
        return id >= 1 ? ns::Value(static_cast<long long>(id)) : entry;
    };
    ns::Array lookup;
    for (const auto& entry : *list) lookup.push_back(lookupValue(entry));
    const char* key = byId ? "id" : "subdomain";
    cd::FetchRequest request(model::kStationEntity);
    request.predicate = cd::key(key).in(lookup);
    request.propertiesToFetch = {key};
    auto rows = context->executeDictionaryFetchRequest(request);
    std::set<std::int64_t> foundIds;
    std::set<std::string> foundSubdomains;
    if (rows) {
        for (const auto& row : *rows) {
            auto it = row.find(key);
            if (it == row.end()) continue;
            if (byId)
                foundIds.insert(it->second.asInt());
            else if (const auto* s = it->second.getString())
                foundSubdomains.insert(*s);
        }
    }
    // When nothing is found, or the fetch fails, the whole input list comes back unchanged.
    if (foundIds.empty() && foundSubdomains.empty()) return *list;
    ns::Array missing;
    for (const auto& entry : *list) {
        // Entries keep their input order and duplicates stay. Example: ids [3, 5, 9] with 5 stored
        // return [3, 9].
        bool stored = byId ? (entry.asInt() >= 1 && foundIds.count(entry.asInt()) > 0)
                           : (entry.isString() && foundSubdomains.count(*entry.getString()) > 0);
        if (!stored) missing.push_back(entry);
    }
    return missing;
}

// --- play status and last station ---------------------------------------------

void EntityManager::setAllToNotPlaying(const char* entityName) {
    // No main context or store means nothing to reset; otherwise every row with a nonzero status
    // is set to 0 and the stack saved.
    if (!mainContext_ || !mainContext_->persistentStoreCoordinator()) return;
    cd::FetchRequest request(entityName);
    request.predicate = cd::key("streamPlayingStatus") != 0;
    auto rows = mainContext_->executeFetchRequest(request);
    if (!rows) return;
    for (const auto& row : *rows) row->setValue("streamPlayingStatus", 0);
    model::saveStoreStack();
}

void EntityManager::setAllStationsToNotPlaying() { setAllToNotPlaying(model::kStationEntity); }

void EntityManager::setAllPodcastEpisodesToNotPlaying() { setAllToNotPlaying(model::kPodcastEpisodeEntity); }

void EntityManager::setNothingPlaying() {
    setAllStationsToNotPlaying();
    setAllPodcastEpisodesToNotPlaying();
}

void EntityManager::forgetNowPlayingTitles() {
    if (!mainContext_ || !mainContext_->persistentStoreCoordinator()) return;
    changeStationAttribute("nowPlaying", false, ns::Value(), ns::Value(), mainContext_);
    model::saveStoreStack();
}

// Copied under its mutex because the stream-changed handler writes it while other callers read it.
EntityManager::StreamOnAir EntityManager::streamOnAir() const {
    std::lock_guard<std::mutex> lock(streamOnAirMutex_);
    return streamOnAir_;
}

// The URL and status are recorded before any check; the result is true only when an episode has
// the URL, and false for a missing context or failed fetch, in which case nothing is saved or
// posted.
bool EntityManager::setStreamPlayingStatusForPodcastStream(unsigned long status, const std::string& streamURL) {
    {
        std::lock_guard<std::mutex> lock(streamOnAirMutex_);
        streamOnAir_ = {streamURL, status};
    }
    setAllPodcastEpisodesToNotPlaying();
    if (!mainContext_) return false;
    cd::FetchRequest request(model::kPodcastEpisodeEntity);
    request.predicate = cd::key("streamURL") == streamURL;
    auto rows = mainContext_->executeFetchRequest(request);
    if (!rows) return false;
    if (!rows->empty()) {
        // Among episodes sharing the URL, the last one fetched and its station take the status.
        const auto& episode = rows->back();
        episode->setValue("streamPlayingStatus", status);
        if (auto station = episode->object("station")) station->setValue("streamPlayingStatus", status);
    }
    model::saveStoreStack();
    enqueueNotificationCoalescedOnName(kPlayStatusChangedNotification);
    return !rows->empty();
}

void EntityManager::setStreamPlayingStatusForRequestedPodcast(unsigned long status) {
    // Needs a recorded requested id whose row is a podcast; otherwise nothing changes.
    if (!mainContext_ || !requestedStationId_) return;
    auto podcast = stationWithId(ns::Value(*requestedStationId_), mainContext_, false);
    if (!podcast || !StoredStation(*podcast).isPodcast()) return;
    podcast->setValue("streamPlayingStatus", status);
    model::saveStoreStack();
    enqueueNotificationCoalescedOnName(kPlayStatusChangedNotification);
}

void EntityManager::setStreamPlayingStatusForStationStream(unsigned long status, const std::string& streamURL) {
    // Stations may share an address; only one of them is playing: the one
    // the last play request named, else the one marked playing before, else
    // the last one found.
    std::set<cd::ObjectID> marked;
    // Stations marked playing are noted before the reset below wipes that mark, so they can still
    // win the ranking.
    if (mainContext_ && mainContext_->persistentStoreCoordinator()) {
        cd::FetchRequest current(model::kStationEntity);
        current.predicate = cd::key("streamPlayingStatus") != 0;
        if (auto rows = mainContext_->executeFetchRequest(current))
            for (const auto& row : *rows) marked.insert(row->objectID());
    }
    setAllStationsToNotPlaying();
    if (!mainContext_) return;
    cd::FetchRequest request(model::kStreamEntity);
    request.predicate = cd::key("streamURL") == streamURL;
    auto rows = mainContext_->executeFetchRequest(request);
    if (!rows) return;
    const auto requested = [&](const cd::ManagedObjectPtr& station) {
        const auto id = station->value("id");
        return requestedStationId_ && (id.isNumber() || id.isString()) && id.asInt(-1) == *requestedStationId_;
    };
    // Example: one URL on stations A (playing before) and B, fetched A then B: A ranks 1, B ranks
    // 0, so A plays; if B's id is the requested one it ranks 2 and plays.
    const auto rank = [&](const cd::ManagedObjectPtr& station) {
        return requested(station) ? 2 : marked.count(station->objectID()) ? 1 : 0;
    };
    cd::ManagedObjectPtr playing;
    for (const auto& stream : *rows) {
        auto station = stream->object("station");
        if (!station) continue;
        // >= lets a later station of equal rank take over, so with no request and no earlier mark
        // the last one found plays.
        if (!playing || rank(station) >= rank(playing)) playing = station;
    }
    if (playing) playing->setValue("streamPlayingStatus", status);
    // Saved and posted even when no station has the address.
    model::saveStoreStack();
    enqueueNotificationCoalescedOnName(kPlayStatusChangedNotification);
    // An address no stored station streams is an episode's. A podcast's
    // card plays its whole record before the episodes are stored (a new
    // home's never were): the podcast the listener asked for then carries
    // the status, as a station's card does.
    if (rows->empty() && !setStreamPlayingStatusForPodcastStream(status, streamURL))
        setStreamPlayingStatusForRequestedPodcast(status);
}

void EntityManager::markRequestedStationFromNotification(const ns::Notification& notification) {
    const auto request = vantuo::PlayRequest::fromNotification(notification, vantuo::PlayRequest::Report::Quiet);
    // An unreadable request, or one without a uid, clears the requested id.
    const ns::Value uid = request ? request->uid() : ns::Value();
    requestedStationId_.reset();
    if (uid.isNumber() || uid.isString()) {
        const auto id = uid.asInt(-1);
        // Only a positive id is kept; a uid that reads as -1 or 0 leaves it unset.
        if (id > 0) requestedStationId_ = id;
    }
}

void EntityManager::saveLastStationFromNotification(const ns::Notification& notification) {
    // A request without a station empties both.
    const auto request = vantuo::PlayRequest::fromNotification(notification, vantuo::PlayRequest::Report::Quiet);
    if (!request) {
        saveLastStationSubDomain(ns::Value(), ns::Value());
        return;
    }
    // Subdomain and uid are stored as the request gives them, without checks.
    saveLastStationSubDomain(request->subdomain(), request->uid());
}

// Both keys are overwritten together, so they always describe the same request, or are both empty.
void EntityManager::saveLastStationSubDomain(const ns::Value& subdomain, const ns::Value& stationID) {
    auto& defaults = ns::UserDefaults::standard();
    defaults.set(kRecentStationSubdomainKey, subdomain);
    defaults.set(kRecentStationIDKey, stationID);
}

}  // namespace vantuo
