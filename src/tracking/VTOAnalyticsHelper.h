#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Value.h"
#include "sdk/TagManager.h"

namespace vantuo {

// The user's tracking switch (set in the system settings; never written by
// the application). Nothing reaches the data layer, and nothing reaches the
// push-messaging service, while it is off.
inline constexpr const char* kTrackingSwitchKey = "VTOTrackingGoogleSwitch";
// The last value of the switch the helper acted on.
inline constexpr const char* kTrackingLastSwitchKey = "VTOTrackingLastGoogleSwitch";

// Elements of a click record.
enum VTOAnalyticsClickElement : unsigned {
    VTOAnalyticsClickElementButton = 0,
    VTOAnalyticsClickElementLink = 1,
    VTOAnalyticsClickElementStickyPlayerButton = 2,
    VTOAnalyticsClickElementSwitch = 3,
};

// The identifiers of the outside tracking services. They are settings, not
// code: the bundle's VTOTracking.plist gives them, and the environment
// variables VANTUO_TAG_CONTAINER_ID, VANTUO_ATTRIBUTION_TOKEN,
// VANTUO_ATTRIBUTION_TAG and VANTUO_ANALYTICS_PROPERTY_<LANG> ("DE", ...,
// "OTHER") win over it.
struct VTOTrackingSettings {
    std::string tagContainerId;
    std::string attributionAppToken;
    // The name of the container's function-call tag that asks for an
    // attribution event.
    std::string attributionTagName;
    // Analytics property by interface language ("de", "da", "es", "fr",
    // "it", "pl", "pt", "sv") and "other" for every other language.
    std::map<std::string, std::string> propertyIds;

    static VTOTrackingSettings load();
    std::string propertyIdForLanguage(const std::string& localization) const;
};

// The one front through which the application reports its use to the
// outside tracking services: records on the tag manager's data layer, gated
// by the user's tracking switch, and the attribution service. The remote
// container decides which records fire attribution events: once open, it
// calls the helper (its function-call handler of the attribution tag) with
// the event's token.
class VTOAnalyticsHelper : public sdk::TagFunctionCallHandler,
                           public sdk::TagContainerOpenerNotifier,
                           public std::enable_shared_from_this<VTOAnalyticsHelper> {
public:
    // Made once: opens the remote tag container, starts the attribution
    // service and follows the tracking switch.
    static VTOAnalyticsHelper& sharedInstance();
    // Tests: the next sharedInstance() makes a new helper.
    static void resetSharedForTesting();

    // Whether the device is on Wi-Fi now (the "wifi" field); the default asks
    // the network layer's reachability. Empty restores it.
    static void setWiFiProbe(std::function<bool()> probe);

    // {"event": "click", "element": the element's name, "scheme": scheme}.
    // Elements above 3, and an empty scheme, push nothing.
    void pushClickEventWithElement(unsigned element, const std::string& scheme);
    // As above; a "Link" adds the content as "eventSource", a "Button" as
    // "clickContent" and "eventSource"; the other elements ignore it.
    void pushClickEventWithElement(unsigned element, const std::string& scheme,
                                   const std::optional<std::string>& clickContent);
    // {"event": "screenView", "screenName": name} plus "subContent" when
    // given, pushed from a background queue; returns at once. An empty name
    // pushes nothing.
    void pushViewScreenEventWithScreenName(const std::string& screenName,
                                           const std::optional<std::string>& subContent = std::nullopt);
    // {"event": "search", "searchString": term, "searchSegment": "stations",
    // "songs" or "podcasts"} for the segments "station", "song", "podcast";
    // any other segment pushes nothing.
    void pushSearchEvent(const std::string& term, const std::string& segment);
    // The search record without a segment.
    void pushSearchEvent(const std::string& term);
    // The stream-play hook of the play logger: intentionally records nothing.
    void pushStreamPlayEventForStation(const ns::Value& station);
    // The gate: while tracking is allowed, adds "UA-Property", "DeviceName"
    // and "wifi" (over the caller's fields of those names) and pushes.
    void pushToTagManagerIfPermitted(const ns::Dictionary& record);

    // The tag manager reports the container open (any thread): on the main
    // queue the helper keeps it and registers itself as the handler of the
    // attribution tag.
    void containerAvailable(const std::shared_ptr<sdk::TagContainer>& container) override;
    // Null until the container is available.
    std::shared_ptr<sdk::TagContainer> container() const;
    // A function-call tag fired by the container: the attribution tag turns
    // into one attribution event with the token under "0"; other tags do
    // nothing.
    void execute(const std::string& tagName, const ns::Dictionary& parameters) override;

    // Whether the tracking switch allows records now.
    static bool isTrackingPermitted();

    // Reads the settings only; sharedInstance() starts the helper.
    VTOAnalyticsHelper();
    ~VTOAnalyticsHelper() override;
    VTOAnalyticsHelper(const VTOAnalyticsHelper&) = delete;
    VTOAnalyticsHelper& operator=(const VTOAnalyticsHelper&) = delete;

private:
    // The tag manager, the attribution service and the switch, in this order.
    void init();
    void initTagManager();
    void initAttributionTracking();
    void setupSignals();
    void trackingSwitchChanged(bool on);

    VTOTrackingSettings settings_;
    mutable std::mutex mutex_;
    std::shared_ptr<sdk::TagContainer> container_;
    std::optional<bool> lastDelivered_;
    std::uint64_t switchObserver_ = 0;
};

// The push-messaging service's device fields and custom events (the
// application delegate's operations). Like every tracking call they go out
// only while the tracking switch allows it.
namespace VTOPushMessagingTracking {

inline constexpr const char* kUserLoggedInField = "user_logged_in";
inline constexpr const char* kLastListenedStationField = "name_of_last_listened_station";
inline constexpr const char* kLastAddedFavoriteField = "name_of_last_added_favourite";
inline constexpr const char* kNumberOfFavoritesField = "number_of_favorites";
inline constexpr long kListenToStationEvent = 1001;
inline constexpr long kAddStationToFavoritesEvent = 1002;

// "user_logged_in" = "YES" or "NO".
void trackPushMessagingCustomFieldUserLoggedIn(bool loggedIn);
void trackPushMessagingCustomFieldLastListenedStation(const std::optional<std::string>& name);
void trackPushMessagingCustomFieldLastAddedFavorite(const std::optional<std::string>& name);
// Asks for the favourites download (installed at launch: the REST client's
// bookmarks download); its store reports the total through
// sendNumberOfFavorites.
void trackPushMessagingCustomFieldNumberOfFavorites();
void setFavoritesDownloader(std::function<void()> downloader);
void sendNumberOfFavorites(long total);
// The last listened station's name, then event 1001.
void trackPushMessagingCustomEventListenToStation(const ns::Value& station);
// The last added favourite's name, the favourites download, then event 1002.
void trackPushMessagingCustomEventAddStationToFavorites(const ns::Value& station);
// The event with one parameter: the compact JSON text of the station's
// attributes (English names looked up in the user-defaults lists). The
// parameter list travels as the attributes {"0": text}.
void trackPushMessagingCustomEvent(long eventId, const ns::Value& station);
// The JSON object of the event (exposed for the push handling and tests).
ns::Dictionary customEventObject(long eventId, const ns::Value& station);
// The "systemEnglish" of the first entry of the user-defaults list whose
// "localized" equals the word when case and accents are ignored; the word
// is plain text, never a pattern.
std::optional<std::string> systemEnglishForWord(const std::optional<std::string>& word, const std::string& listName);
// Case- and accent-folded text (NFD, marks removed, case folded).
std::string foldedForComparison(const std::string& text);

}  // namespace VTOPushMessagingTracking

}  // namespace vantuo
