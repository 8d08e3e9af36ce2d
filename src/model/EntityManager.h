#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "data/ManagedObject.h"
#include "data/ManagedObjectContext.h"
#include "data/PersistentStoreCoordinator.h"
#include "data/Predicate.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Value.h"

// The store's change notifications: sender the entity manager, no user info,
// posted on the main thread when the run loop is idle, one per name however
// often enqueued meanwhile.
inline constexpr const char* kInageSavedNotification = "InageSaved";
inline constexpr const char* kSearchSavedNotification = "SearchSaved";
inline constexpr const char* kNowPlayingSavedNotification = "NowPlayingSaved";
inline constexpr const char* kPlayStatusChangedNotification = "PlayStatusChanged";

// The one writer of the local store. Every import runs in a throw-away
// private context named "RadioPrivateBackgroundContext" while its caller
// waits; each save of such a context is merged into the main context on the
// main thread.
//
//   auto em = EntityManager::sharedInstance();
//   if (auto ctx = em->createPrivateContext()) {
//       ctx->performAndWait([&] {
//           auto genre = em->entityNamed("Genre", ns::Value("Jazz"), ctx);
//           ...
//           em->saveLocalContext(ctx);
//       });
//   }
class EntityManager : public std::enable_shared_from_this<EntityManager> {
public:
    static constexpr const char* kPrivateContextName = "RadioPrivateBackgroundContext";
    static constexpr const char* kUserBackupKey = "VTOUserBackup";
    static constexpr const char* kRecentStationSubdomainKey = "recentStationSubdomain";
    static constexpr const char* kRecentStationIDKey = "recentStationID";

    // Made once per process: takes the application delegate's coordinator,
    // registers the notification handlers and clears play statuses (which
    // does nothing until the main context is handed in).
    static std::shared_ptr<EntityManager> sharedInstance();
    // Tests: drops the singleton and its notification handlers.
    static void resetSharedInstanceForTesting();

    const cd::PersistentStoreCoordinatorPtr& persistentStoreCoordinator() const { return coordinator_; }
    void setPersistentStoreCoordinator(cd::PersistentStoreCoordinatorPtr c) { coordinator_ = std::move(c); }
    const cd::ManagedObjectContextPtr& mainContext() const { return mainContext_; }
    void setMainContext(cd::ManagedObjectContextPtr context) { mainContext_ = std::move(context); }

    // Once per process: "StreamChanged" updates the play statuses and
    // "VTOPlayNotification" remembers the last station, both on the main
    // queue.
    void registerNotifications();

    // --- contexts and saving -------------------------------------------------
    // A private context on the coordinator (nullptr without one) whose saves
    // are merged into the main context for as long as the context lives.
    cd::ManagedObjectContextPtr createPrivateContext();
    // Merges a save of a "RadioPrivateBackgroundContext" into the main
    // context, later, on the main thread; other senders are ignored.
    void mergeBackgroundChanges(const ns::Notification& didSave);
    // Saves; a failure is logged only, and the store stays as it was.
    void saveLocalContext(const cd::ManagedObjectContextPtr& context);
    void enqueueNotificationCoalescedOnName(const std::string& name);

    // --- generic row operations (the context is passed in; none saves) -----
    // The row whose key equals the value (the last one when several do),
    // else a new row with only the key set; nullptr when the fetch fails.
    cd::ManagedObjectPtr entityNamed(std::string_view entityName, const ns::Value& keyValue, std::string_view keyName,
                                     const cd::ManagedObjectContextPtr& context);
    // The same with the key "name" ("Genre", "Topic", "Type").
    cd::ManagedObjectPtr entityNamed(std::string_view entityName, const ns::Value& name,
                                     const cd::ManagedObjectContextPtr& context);
    // The "User" row of the id; a null id finds or makes the row without id.
    cd::ManagedObjectPtr userWithID(const ns::Value& userID, const cd::ManagedObjectContextPtr& context);
    // "id" of the account dictionary archived under "VTOUserBackup"; null
    // when there is none.
    ns::Value currentUserId() const;

    // Sets the attribute on every row that matches as the context stands
    // (unsaved changes included); a failed fetch changes nothing.
    void changeEntity(std::string_view entityName, std::string_view attribute, const ns::Value& value,
                      const cd::Predicate& predicate, const cd::ManagedObjectContextPtr& context);
    void changeStationAttribute(std::string_view attribute, const ns::Value& value, const cd::Predicate& predicate,
                                const cd::ManagedObjectContextPtr& context);
    // attribute = old (useEqual) or attribute != old, set to the new value.
    void changeStationAttribute(std::string_view attribute, bool useEqual, const ns::Value& oldValue,
                                const ns::Value& newValue, const cd::ManagedObjectContextPtr& context);
    void changeStationAttribute(std::string_view attribute, const ns::Value& oldValue, const ns::Value& newValue,
                                const cd::ManagedObjectContextPtr& context);

    // The distinct ids of the matching stations, read in a private context
    // while the caller waits; absent when no context can be made or the
    // fetch fails.
    std::optional<ns::Array> stationdIdsForPredicate(const cd::Predicate& predicate);
    std::optional<ns::Array> highlightStationIds();
    // The entries of the list that no station has: ids when the first
    // entry's integer value is 1 or more, else subdomains. Absent for an
    // absent list or a context without coordinator.
    std::optional<ns::Array> filterForNotExistingStationIds(const std::optional<ns::Array>& list,
                                                            const cd::ManagedObjectContextPtr& context);

    // --- play status and last station (what the notification handlers call)
    // These work on the main context and must be called on the main thread.
    void setAllStationsToNotPlaying();
    void setAllPodcastEpisodesToNotPlaying();
    void setStreamPlayingStatusForPodcastStream(unsigned long status, const std::string& streamURL);
    void setStreamPlayingStatusForStationStream(unsigned long status, const std::string& streamURL);
    void saveLastStationFromNotification(const ns::Notification& notification);
    void saveLastStationSubDomain(const ns::Value& subdomain, const ns::Value& stationID);

    EntityManager() = default;

private:
    void setAllToNotPlaying(const char* entityName);

    cd::PersistentStoreCoordinatorPtr coordinator_;
    cd::ManagedObjectContextPtr mainContext_;
};
