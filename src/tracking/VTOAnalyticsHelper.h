#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/Value.h"

// The user's tracking switch (set in the system settings; never written by
// the application). Nothing reaches the data layer while it is off.
inline constexpr const char* kTrackingSwitchKey = "VTOTrackingGoogleSwitch";

// Elements of a click record.
enum VTOAnalyticsClickElement : unsigned {
    VTOAnalyticsClickElementButton = 0,
    VTOAnalyticsClickElementLink = 1,
    VTOAnalyticsClickElementStickyPlayerButton = 2,
    VTOAnalyticsClickElementSwitch = 3,
};

// The one front through which the application reports its use to the
// outside tracking services: records on the tag manager's data layer, gated
// by the user's tracking switch.
class VTOAnalyticsHelper {
public:
    // Made once: opens the remote tag container and starts the attribution
    // service, enabled as the tracking switch says.
    static VTOAnalyticsHelper& sharedInstance();
    // Tests: the next sharedInstance() makes a new helper.
    static void resetSharedForTesting();

    // {"event": "click", "element": the element's name, "scheme": scheme}.
    // Elements above 3 push nothing.
    void pushClickEventWithElement(unsigned element, const std::string& scheme);
    // As above; a "Link" adds the content as "eventSource", a "Button" as
    // "clickContent" and "eventSource"; the other elements ignore it.
    void pushClickEventWithElement(unsigned element, const std::string& scheme,
                                   const std::optional<std::string>& clickContent);
    // {"event": "screenView", "screenName": name} plus "subContent" when
    // given, pushed from a background queue; returns at once.
    void pushViewScreenEventWithScreenName(const std::string& screenName,
                                           const std::optional<std::string>& subContent);
    // The stream-play hook of the play logger: intentionally records nothing.
    void pushStreamPlayEventForStation(const ns::Value& station);

    // Whether the tracking switch allows records now.
    static bool isTrackingPermitted();

    VTOAnalyticsHelper();

private:
    void pushIfPermitted(const ns::Dictionary& record);
};

// The push-messaging service's fields and events that playback and the
// account feed (the application delegate's tracking operations).
namespace VTOPushMessagingTracking {

inline constexpr const char* kLastListenedStationField = "name_of_last_listened_station";
inline constexpr const char* kUserLoggedInField = "user_logged_in";
inline constexpr long kListenToStationEvent = 1001;

// "user_logged_in" = "YES" or "NO".
void trackPushMessagingCustomFieldUserLoggedIn(bool loggedIn);
// The last listened station's name, then event 1001 with the station's
// attributes.
void trackPushMessagingCustomEventListenToStation(const ns::Value& station);

}  // namespace VTOPushMessagingTracking
