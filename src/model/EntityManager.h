#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/ManagedObject.h"
#include "data/ManagedObjectContext.h"
#include "data/PersistentStoreCoordinator.h"
#include "data/Predicate.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Value.h"
#include "model/RadioRestAPIRequests.h"
#include "model/StoredLogos.h"

namespace sdk {
class AdLoader;
}

namespace vantuo {

// The store's change notifications: sender the entity manager, no user info,
// posted on the main thread when the run loop is idle, one per name however
// often enqueued meanwhile.
inline constexpr const char* kInageSavedNotification = "InageSaved";
inline constexpr const char* kSearchSavedNotification = "SearchSaved";
inline constexpr const char* kNowPlayingSavedNotification = "NowPlayingSaved";
inline constexpr const char* kPlayStatusChangedNotification = "PlayStatusChanged";

// Overlay messages for the user, posted on the main thread without sender;
// the text is under kNotificationOverlayMessageKey.
inline constexpr const char* kSuccessNotification = "VTOSuccessNotification";
inline constexpr const char* kErrorNotification = "VTOErrorNotification";
inline constexpr const char* kNotificationOverlayMessageKey = "VTONotificationOverlayMessage";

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
    // Between the two calls the context's saves are gathered instead of
    // merged, and merged as one when released: a long list's batches reach
    // the main context (and the list on screen) as one change.
    void holdMerges(const cd::ManagedObjectContextPtr& context);
    void releaseMerges(const cd::ManagedObjectContextPtr& context);
    // Saves; a failure is logged only, and the store stays as it was. With
    // no store (the run was told at its start) nothing is saved or logged.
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
    // "id" of the account dictionary backed up under "VTOUserBackup"
    // (model/AccountBackup.h); null when there is none.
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
    // Both: nothing plays when a run starts, so the statuses a run that
    // ended left behind (a close, a kill, a crash) are taken back before a
    // screen reads them.
    void setNothingPlaying();
    // The titles now playing that a run stored are over when the next run
    // starts: taken back, so the lists show the fresh title their refresh
    // brings, or none until then.
    void forgetNowPlayingTitles();
    // True when a stored episode streams the address.
    bool setStreamPlayingStatusForPodcastStream(unsigned long status, const std::string& streamURL);
    void setStreamPlayingStatusForStationStream(unsigned long status, const std::string& streamURL);
    void saveLastStationFromNotification(const ns::Notification& notification);
    // The station a play request names: of the stations that share an
    // address, the stream's status goes to this one.
    void markRequestedStationFromNotification(const ns::Notification& notification);
    void saveLastStationSubDomain(const ns::Value& subdomain, const ns::Value& stationID);

    // --- collaborators ---------------------------------------------------------
    // The web-service client that the imports ask for more data (held
    // weakly; without one, nothing is requested).
    void setRestClient(std::weak_ptr<RadioRestAPIRequests> client);
    std::shared_ptr<RadioRestAPIRequests> restClient() const;
    // Starts playback of a station whose data has just arrived for a play
    // request (the application delegate's playStationWithId); called on the
    // main thread with the station's id.
    void setPlayStationHandler(std::function<void(const ns::Value& stationId)> handler);
    // Tells the station store that the favourites changed behind its back
    // (its bookmarksUpdatedSignal sends nil); called on the main thread.
    void setBookmarksUpdatedHandler(std::function<void()> handler);
    // The push-messaging service's device-information update.
    void setDeviceInformationHandler(std::function<void(const ns::Dictionary& info)> handler);

    // --- stations: find-or-create, imports, streams, logos -------------------
    // The station of the id (a number or its text), the subdomain, or either
    // when both are given (the last row when several match); nullptr without
    // a key, for a context without coordinator or when the fetch fails.
    // Found and given a lastModified later than the row's: stores it and
    // asks the service for the station. Not found and `create`: inserts a
    // row with only the keys and `autoplay`, saves the context at once and,
    // with `request`, asks the service for the station.
    cd::ManagedObjectPtr stationWithId(const ns::Value& stationId, const ns::Value& subdomain,
                                       const cd::ManagedObjectContextPtr& context, bool create, bool request,
                                       std::optional<ns::Date> lastModified, bool autoplay);
    cd::ManagedObjectPtr stationWithId(const ns::Value& stationId, const cd::ManagedObjectContextPtr& context,
                                       bool create);
    cd::ManagedObjectPtr stationWithId(const ns::Value& stationId, const cd::ManagedObjectContextPtr& context,
                                       bool create, bool request);
    cd::ManagedObjectPtr stationWithId(const ns::Value& stationId, const cd::ManagedObjectContextPtr& context,
                                       bool create, bool request, bool autoplay);
    cd::ManagedObjectPtr stationWithId(const ns::Value& stationId, const cd::ManagedObjectContextPtr& context,
                                       bool create, bool request, std::optional<ns::Date> lastModified,
                                       bool autoplay);
    cd::ManagedObjectPtr stationWithSubdomain(const ns::Value& subdomain, const cd::ManagedObjectContextPtr& context,
                                              bool create, bool request, std::optional<ns::Date> lastModified,
                                              bool autoplay);

    // One full station record (the reply of the station request).
    void saveStation(const ns::Value& json);
    void saveStation(const ns::Value& json, bool onlyBasicData);
    // Every entry of the reply's "items".
    void saveStationList(const ns::Value& json);
    // Deletes the station of that subdomain (never one matched otherwise).
    void deleteStationBySubdomain(const std::string& subdomain);
    // Deletes the station of that id.
    void deleteStationWithId(const ns::Value& stationId);
    // For a station request the service answered with 400: a number is the
    // id that was asked for, a text the subdomain.
    void deleteStationByRequestedKey(const ns::Value& station);

    // Deletes the station's streams and saves; nothing for a missing id.
    void deleteAllStreamsForStationId(const ns::Value& stationId, const cd::ManagedObjectContextPtr& context);
    cd::ManagedObjectPtr streamMOWithId(const ns::Value& streamId, const ns::Value& stationId,
                                        const cd::ManagedObjectContextPtr& context, bool create, bool isOriginal);

    // --- logos (model/StoredLogos.h) -------------------------------------
    // For a station of the main context on the screen whose logo showed no
    // picture: asks for the logos that are not stored, that the run's
    // pictures refuse or whose bytes the store lost, at most once a minute
    // per subdomain. Decodes nothing.
    void checkMissingLogosForStation(const cd::ManagedObjectPtr& station);
    // Keeps downloaded picture bytes as the logo `imageName` ("logo100x100")
    // of the object, with its address: under the digest of the bytes,
    // computed here once, in a "Picture" row that every station showing
    // them shares; then enqueues "InageSaved". Bytes the run's pictures
    // refuse (by their digest) are not kept.
    void saveImageData(const ns::Data& imageData, const std::string& imageURL, const std::string& imageName,
                       const cd::ObjectID& entityID);
    // Keeps `bytes` as the station's logo `logo` (model/StoredPictures.h),
    // under their digest (computed here unless given); the station names
    // it, in its context, not saved. False when they could not be kept.
    static bool keepLogo(cd::ManagedObject& station, const model::LogoAttributes& logo, const ns::Data& bytes,
                         std::string digest = {});
    // In the background, once a process however often asked: moves the
    // logos an older version kept in the stations' rows out (a few rows a
    // save), then removes the kept logos no station names any more.
    void tidyStoredLogos();

    // --- searches, now playing, episodes, filter lists -------------------------
    void handleSearchStationJSON(const ns::Value& json, const std::string& searchTerm,
                                 const std::string& searchSegment);
    // The row of the term and segment, found or made; its stations are
    // dropped when it was last looked up more than 30 s ("song") or a day
    // (other segments) ago.
    cd::ManagedObjectPtr searchResultForTerm(const std::string& term, const std::string& segment,
                                             const cd::ManagedObjectContextPtr& context);
    void deleteSongSearchResults();
    void saveNowPlaying(const ns::Value& json);
    void savePodcastEpisodes(const ns::Value& json, const ns::Value& stationId);
    cd::ManagedObjectPtr podcastEpisodeWithTitle(const ns::Value& title, std::optional<ns::Date> publishDate,
                                                 const ns::Value& stationId,
                                                 const cd::ManagedObjectContextPtr& context, bool create);
    void saveGenres(const ns::Value& json);
    void saveTopics(const ns::Value& json);
    void saveCountries(const ns::Value& json);
    void saveLanguages(const ns::Value& json);
    void saveCities(const ns::Value& json);

    // --- home sections -----------------------------------------------------------
    void saveLocalStations(const ns::Value& json);
    void saveEditorTips(const ns::Value& json);
    void saveRecommendedStations(const ns::Value& json);
    void saveHighlightStations(const ns::Value& json);
    // Numbers the played stations, newest first, in the background.
    void updateLastPlayedPositions();
    void ensureLocalsSectionPlaceHolder();
    void ensureLastPlayedSectionPlaceHolder();
    void ensureSectionPlaceHolderWithSectionPosition(long sectionPosition, const std::string& sectionName);
    void clearEditorSponsoredStations();
    void clearEditorTips();
    void clearEditorTipsWithPredicate(const cd::Predicate& predicate);
    void resetClassicHighlightStations(const cd::ManagedObjectContextPtr& context);
    void deleteBundesligaStations();
    void cleanHomeSponsoredStations();
    void cleanRecentStations();

    // --- sponsored stations from native ads (main thread) -----------------------
    // Text assets of a sponsored station's ad: the station's subdomain, its
    // label and description, and the display flags ("1", "true" or "yes").
    static constexpr const char* kSponsoredSubdomainAsset = "Subdomain";
    static constexpr const char* kSponsoredTextAsset = "SponsoredText";
    static constexpr const char* kSponsoredDescriptionAsset = "SponsoredDescription";
    static constexpr const char* kSponsoredColoredAsset = "Colored";
    static constexpr const char* kSponsoredLogoBackgroundAsset = "LogoBackground";
    // The home slot of a sponsored unit: the number after its last "_",
    // 1 to 6; absent for any other unit, whose ads change nothing.
    static std::optional<long> sponsoredHomeSlotForAdUnit(const std::string& adUnitID);
    // Empties the loader's slot, keeps the ad in the REST client's home ads
    // under the slot's number and makes the station of its assets the
    // slot's sponsored station (made, and asked for, when not stored).
    void configureHomeStationWithNativeCustomTemplateAd(const RadioRestAPIRequests::NativeAdPtr& ad,
                                                        const sdk::AdLoader& loader);
    // Keeps the ad as the REST client's editor's-tip ad and makes the
    // station of its assets a sponsored editor's tip, ahead of the others.
    void configureEditorTipStationWithNativeCustomTemplateAd(const RadioRestAPIRequests::NativeAdPtr& ad,
                                                             const sdk::AdLoader& loader);
    // The slot's sponsored station leaves the home.
    void clearHomeStationForAdLoader(const sdk::AdLoader& loader);

    // --- favourites -------------------------------------------------------------
    // One change of the current user's favourites, as it can be taken back
    // when the service refuses it (undoFavoriteChange).
    struct FavoriteChange {
        enum class Kind { Add, Remove, Move };
        Kind kind = Kind::Add;
        cd::ObjectID station;
        ns::Value userId;               // the account whose favourites changed
        bool wasFavorite = false;       // before the change
        std::size_t formerIndex = 0;    // its place before the change
        cd::ObjectID formerPredecessor; // the favourite before it then; null at the top
    };
    // A number is an id, a text a subdomain. Absent when nothing was done:
    // the station could not be found or made, or (moves) one of the two
    // stations is no favourite.
    std::optional<FavoriteChange> addFavoriteStation(const ns::Value& station, bool calledFromLegacyCode);
    std::optional<FavoriteChange> removeFavoriteStation(const ns::Value& stationId, bool calledFromLegacyCode);
    // Moves the station behind the other one (an id below 1: to the top).
    std::optional<FavoriteChange> moveFavoriteStation(const ns::Value& stationId, const ns::Value& behindStationId,
                                                      bool calledFromLegacyCode);
    // Puts the favourites back as they were before the change, as far as
    // later changes allow.
    void undoFavoriteChange(const FavoriteChange& change);
    // The station store hears of the change three seconds later.
    void notifyLegacyCodeAboutBookmarkChanges();
    // The favourites reply: only the count goes to the push-messaging service.
    void saveBookmarks(const ns::Value& json);
    // The reply of the bookmark request of a message action: adds the
    // station with the success message, or, when the service refused it,
    // shows the error message and changes nothing.
    void saveBookmarkReply(const ns::Value& json, const ns::Value& stationName);

    // --- play status (main thread), stopped stations -----------------------------
    void setStreamPlayingStatusForStationId(unsigned long status, const ns::Value& stationId);
    // The station the last play request named, when it is a stored podcast.
    void setStreamPlayingStatusForRequestedPodcast(unsigned long status);
    // The station of the main context; an unknown id makes the row, saves
    // and asks the service for the station.
    cd::ManagedObjectPtr stationForID(const ns::Value& stationId);
    // Moves the station to the end of the current user's recently played
    // list with lastPlayed now. Any thread.
    void userStoppedStation(const std::string& subdomain);

    EntityManager() = default;

private:
    // A store that answered "damaged" was told once where it was found
    // (every read and write fails from then on); other failures are logged.
    static void warnOfStoreFailure(std::string_view what, const ns::Error& error);
    void setAllToNotPlaying(const char* entityName);
    struct StationMapping;
    // Find-or-create; `saveWhenCreated` NO leaves the save of a new row to
    // the caller (a list saves its entries in batches).
    cd::ManagedObjectPtr findOrCreateStation(const ns::Value& stationId, const ns::Value& subdomain,
                                             const cd::ManagedObjectContextPtr& context, bool create, bool request,
                                             std::optional<ns::Date> lastModified, bool autoplay, bool saveWhenCreated);
    // A new "Station" row with the keys given and `autoplay`; not saved.
    cd::ManagedObjectPtr insertStation(const ns::Value& id, const ns::Value& subdomain, bool autoplay,
                                       const cd::ManagedObjectContextPtr& context);
    // What a station list import has read ahead: its stations by key, their
    // streams and groupings, so that each entry finds them without a query.
    struct ListImport;
    // Maps one record; a full record is saved along the way, a list entry
    // is left for the caller to save (looked up in `ahead` when given).
    bool mapStationRecord(const ns::Value& record, const cd::ManagedObjectContextPtr& context, bool fullRecord,
                          bool requestIfNotExists, StationMapping& out, ListImport* ahead = nullptr);
    // Find-or-create for an entry of an import that has read its stations
    // ahead: the row with the id or the subdomain, found without a query, or
    // a new one, not saved, that saveKeyedImport asks of the service when
    // `request` says. The same row as findOrCreateStation, which an entry
    // that matches several rows still takes.
    cd::ManagedObjectPtr keyedStation(ListImport& list, const ns::Value& id, const ns::Value& subdomain,
                                      const cd::ManagedObjectContextPtr& context, bool request,
                                      std::optional<ns::Date> lastModified);
    // The station of an id-keyed home reply's entry (locals, editor's tips,
    // recommended); none when it has no id.
    cd::ManagedObjectPtr stationOfHomeEntry(ListImport& list, const ns::Value& entry,
                                            const cd::ManagedObjectContextPtr& context, bool request);
    // Saves a keyed import, then asks the service for the stations it made
    // that want it: the answer's import finds them stored.
    void saveKeyedImport(ListImport& list, const cd::ManagedObjectContextPtr& context);
    // Whether a stored station is named with a newer modification date than
    // it holds; it takes the date, and is to be asked of the service again.
    static bool takesNewerDate(const cd::ManagedObjectPtr& row, std::optional<ns::Date> lastModified);
    void startPlayback(const ns::Value& stationId);
    // The sponsored station an ad names, with its label, description and
    // flags, placed by `place`; saved. Nothing without a subdomain asset.
    void makeSponsoredStation(const sdk::NativeCustomTemplateAd& ad,
                              const std::function<void(const cd::ManagedObjectPtr&)>& place);
    void saveFilterList(const char* defaultsKey, const ns::Value& json);
    // The parts of tidyStoredLogos. One save of the move: false when no
    // row is left (or the save or a keep failed).
    bool moveSomeLogosOutOfRows(std::size_t rows);
    void removeLogosNoStationNames();
    // Runs the block on a new private context while the caller waits; false
    // when no context can be made.
    bool performImport(const std::function<void(const cd::ManagedObjectContextPtr&)>& block);
    std::optional<FavoriteChange> changeFavorite(FavoriteChange::Kind kind, const ns::Value& station,
                                                 const ns::Value& behind, bool calledFromLegacyCode);
    void postOverlayMessage(const char* notificationName, const std::string& text);

    mutable std::mutex collaboratorsMutex_;
    std::weak_ptr<RadioRestAPIRequests> restClient_;
    std::function<void(const ns::Value&)> playStationHandler_;
    std::function<void()> bookmarksUpdatedHandler_;
    std::function<void(const ns::Dictionary&)> deviceInformationHandler_;

    cd::PersistentStoreCoordinatorPtr coordinator_;
    cd::ManagedObjectContextPtr mainContext_;
    std::optional<long long> requestedStationId_;
    // The stream the engine reported last and its status: an episode of it
    // that an import stores later takes the status (imports run on other
    // threads).
    struct StreamOnAir {
        std::string url;
        unsigned long status = 0;
    };
    StreamOnAir streamOnAir() const;
    mutable std::mutex streamOnAirMutex_;
    StreamOnAir streamOnAir_;
    std::atomic<bool> tidyingLogos_{false};
    std::mutex heldMergesMutex_;
    // The saves of a held context, joined into one merge when it is released.
    std::unordered_map<const void*, std::vector<std::shared_ptr<const cd::ContextChanges>>> heldMerges_;
};

}  // namespace vantuo
