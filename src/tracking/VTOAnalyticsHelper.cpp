#include "tracking/VTOAnalyticsHelper.h"

#include <mutex>

#include "foundation/DispatchQueue.h"
#include "foundation/SingletonResets.h"
#include "foundation/UserDefaults.h"
#include "sdk/PushMessaging.h"
#include "sdk/TagManager.h"

namespace {

// Tests drop the shared instance between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kResetRegistered =
    ns::SingletonResets::add("VTOAnalyticsHelper", [] { VTOAnalyticsHelper::resetSharedForTesting(); });

// The remote container and the attribution token are configuration of the
// outside services, not secrets.
constexpr const char* kTagContainerId = "VTO-RADIO-IOS";
constexpr const char* kAttributionAppToken = "vantuo-radio-ios";

std::mutex gSharedMutex;
std::unique_ptr<VTOAnalyticsHelper> gShared;

const char* elementName(unsigned element) {
    switch (element) {
        case VTOAnalyticsClickElementButton: return "Button";
        case VTOAnalyticsClickElementLink: return "Link";
        case VTOAnalyticsClickElementStickyPlayerButton: return "Sticky-Player-Button";
        case VTOAnalyticsClickElementSwitch: return "Switch";
        default: return nullptr;
    }
}

}  // namespace

VTOAnalyticsHelper& VTOAnalyticsHelper::sharedInstance() {
    std::lock_guard lock(gSharedMutex);
    if (!gShared) gShared = std::make_unique<VTOAnalyticsHelper>();
    return *gShared;
}

void VTOAnalyticsHelper::resetSharedForTesting() {
    std::lock_guard lock(gSharedMutex);
    gShared.reset();
}

VTOAnalyticsHelper::VTOAnalyticsHelper() {
    sdk::TagManager::shared()->openContainer(kTagContainerId);
    auto attribution = sdk::Attribution::shared();
    attribution->start(kAttributionAppToken);
    attribution->setEnabled(isTrackingPermitted());
}

bool VTOAnalyticsHelper::isTrackingPermitted() { return ns::UserDefaults::standard().boolForKey(kTrackingSwitchKey); }

void VTOAnalyticsHelper::pushIfPermitted(const ns::Dictionary& record) {
    if (!isTrackingPermitted()) return;
    sdk::TagManager::shared()->push(record);
}

void VTOAnalyticsHelper::pushClickEventWithElement(unsigned element, const std::string& scheme) {
    pushClickEventWithElement(element, scheme, std::nullopt);
}

void VTOAnalyticsHelper::pushClickEventWithElement(unsigned element, const std::string& scheme,
                                                   const std::optional<std::string>& clickContent) {
    const char* name = elementName(element);
    if (!name) return;
    ns::Dictionary record{{"event", ns::Value("click")}, {"element", ns::Value(name)}, {"scheme", ns::Value(scheme)}};
    if (clickContent) {
        if (element == VTOAnalyticsClickElementLink) {
            record["eventSource"] = ns::Value(*clickContent);
        } else if (element == VTOAnalyticsClickElementButton) {
            record["clickContent"] = ns::Value(*clickContent);
            record["eventSource"] = ns::Value(*clickContent);
        }
    }
    pushIfPermitted(record);
}

void VTOAnalyticsHelper::pushViewScreenEventWithScreenName(const std::string& screenName,
                                                           const std::optional<std::string>& subContent) {
    ns::Dictionary record{{"event", ns::Value("screenView")}, {"screenName", ns::Value(screenName)}};
    if (subContent) record["subContent"] = ns::Value(*subContent);
    ns::DispatchQueue::global(ns::DispatchQueue::QoS::Background)->async([record] {
        if (!isTrackingPermitted()) return;
        sdk::TagManager::shared()->push(record);
    });
}

void VTOAnalyticsHelper::pushStreamPlayEventForStation(const ns::Value& /*station*/) {}

namespace VTOPushMessagingTracking {

void trackPushMessagingCustomFieldUserLoggedIn(bool loggedIn) {
    sdk::PushMessaging::shared()->updateDeviceInformation({{kUserLoggedInField, ns::Value(loggedIn ? "YES" : "NO")}});
}

void trackPushMessagingCustomEventListenToStation(const ns::Value& station) {
    const auto name = station.valueForKey("name");
    const ns::Value nameValue = name && name->isString() ? *name : ns::Value("");
    sdk::PushMessaging::shared()->updateDeviceInformation({{kLastListenedStationField, nameValue}});
    sdk::PushMessaging::shared()->trackCustomEvent(kListenToStationEvent, {{"nm", nameValue}});
}

}  // namespace VTOPushMessagingTracking
