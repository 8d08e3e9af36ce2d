// Telling the listener about the local store's damage. The store itself
// (app::AppStoreStack) keeps the damaged file aside and starts afresh; the
// listener learns what that means for them: what this computer kept is
// gone, what the account keeps comes back from the service.

#include <algorithm>
#include <memory>
#include <utility>

#include "app/VTOAppDelegate.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"

namespace vantuo {

namespace {

constexpr const char* kStoreReplacedTitle = "vto_alert_storeReplacedTitle";
constexpr const char* kStoreReplacedMessage = "vto_alert_storeReplacedMessage";
constexpr const char* kStoreDamagedTitle = "vto_alert_storeDamagedTitle";
constexpr const char* kStoreDamagedMessage = "vto_alert_storeDamagedMessage";

}  // namespace

void VTOAppDelegate::watchStoreDamage() {
    if (store_->replacedDamagedStore()) tellAboutStore(kStoreReplacedTitle, kStoreReplacedMessage);
    std::weak_ptr<VTOAppDelegate> weak = weak_from_this();
    observers_.push_back(ns::NotificationCenter::defaultCenter().addObserver(
        kLocalStoreDamagedNotification, this, ns::DispatchQueue::main(), [weak](const ns::Notification&) {
            if (auto self = weak.lock()) self->tellAboutStore(kStoreDamagedTitle, kStoreDamagedMessage);
        }));
}

void VTOAppDelegate::setPastLanding(bool past) {
    pastLanding_ = past;
    if (past) showStoreNotices();
}

void VTOAppDelegate::tellAboutStore(const char* titleKey, const char* messageKey) {
    const auto told = [titleKey](const char* key) { return key == titleKey; };
    if (std::any_of(toldStoreNotices_.begin(), toldStoreNotices_.end(), told)) return;
    toldStoreNotices_.push_back(titleKey);
    pendingStoreNotices_.emplace_back(titleKey, messageKey);
    if (pastLanding_) showStoreNotices();
}

// An alert presented over the landing screen would stand in the way of its
// hand-over to the tab interface; the notices wait for the tabs.
void VTOAppDelegate::showStoreNotices() {
    const auto notices = std::exchange(pendingStoreNotices_, {});
    for (const auto& [titleKey, messageKey] : notices) {
        const std::string title = ns::localized(titleKey);
        ns::Log::info("app", "telling the listener: " + title);
        showAlertWithTitle(title, ns::localized(messageKey));
    }
}

}  // namespace vantuo
