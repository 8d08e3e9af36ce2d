// Telling the listener about the local store's damage. The store itself
// (app::AppStoreStack) keeps the damaged file aside and starts afresh; the
// listener learns what that means for them: what this computer kept is
// gone, what the account keeps comes back from the service, and where the
// damaged file is. Saves set aside unread (the store's log was a link) are
// told the same way. A store the program could not open is told too: this
// run keeps nothing on this computer.

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/VTOAppDelegate.h"
#include "data/Errors.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/TerminalText.h"

namespace vantuo {

namespace {

constexpr const char* kStoreReplacedTitle = "vto_alert_storeReplacedTitle";
constexpr const char* kStoreReplacedMessage = "vto_alert_storeReplacedMessage";
constexpr const char* kStoreReplacedKeptMessage = "vto_alert_storeReplacedKeptMessage";
constexpr const char* kSavesSetAsideTitle = "vto_alert_storeSavesSetAsideTitle";
constexpr const char* kSavesSetAsideMessage = "vto_alert_storeSavesSetAsideMessage";
constexpr const char* kSavesSetAsideKeptMessage = "vto_alert_storeSavesSetAsideKeptMessage";
constexpr const char* kStoreDamagedTitle = "vto_alert_storeDamagedTitle";
constexpr const char* kStoreDamagedMessage = "vto_alert_storeDamagedMessage";
constexpr const char* kStoreUnavailableTitle = "vto_alert_storeUnavailableTitle";
constexpr const char* kStoreBusyMessage = "vto_alert_storeBusyMessage";
constexpr const char* kStoreUnreadableMessage = "vto_alert_storeUnreadableMessage";
// A path in a sentence: a home's path is long, but not this long.
constexpr std::size_t kShownPathCharacters = 400;

}  // namespace

void VTOAppDelegate::watchStoreDamage() {
    std::weak_ptr<VTOAppDelegate> weak = weak_from_this();
    // What was set aside, told with where it is kept while it is there.
    using Told = void (app::AppStoreStack::*)();
    const auto tellSetAside = [this, weak](const char* title, const char* keptMessage, const char* message,
                                           const std::optional<std::filesystem::path>& copy, Told told) {
        tellAboutStore(title,
                       copy ? ns::localizedFormatv(keptMessage, ns::shownInSentence(copy->string(), kShownPathCharacters))
                            : ns::localized(message),
                       [weak, told] {
                           if (auto self = weak.lock()) (self->store_.get()->*told)();
                       });
    };
    if (store_->replacedDamagedStore())
        tellSetAside(kStoreReplacedTitle, kStoreReplacedKeptMessage, kStoreReplacedMessage, store_->damagedStoreCopy(),
                     &app::AppStoreStack::markReplacementTold);
    if (store_->setAsideSaves())
        tellSetAside(kSavesSetAsideTitle, kSavesSetAsideKeptMessage, kSavesSetAsideMessage, store_->setAsideSavesCopy(),
                     &app::AppStoreStack::markSetAsideSavesTold);
    if (const auto& error = store_->storeError()) {
        const auto store = ns::Paths::documents() / app::AppStoreStack::kStoreFileName;
        tellAboutStore(kStoreUnavailableTitle,
                       cd::isBusyStoreError(*error)
                           ? ns::localized(kStoreBusyMessage)
                           : ns::localizedFormatv(kStoreUnreadableMessage,
                                                  ns::shownInSentence(store.string(), kShownPathCharacters)));
    }
    observers_.push_back(ns::NotificationCenter::defaultCenter().addObserver(
        kLocalStoreDamagedNotification, this, ns::DispatchQueue::main(), [weak](const ns::Notification&) {
            if (auto self = weak.lock()) self->tellAboutStore(kStoreDamagedTitle, ns::localized(kStoreDamagedMessage));
        }));
}

void VTOAppDelegate::setPastLanding(bool past) {
    pastLanding_ = past;
    if (past) showStoreNotices();
}

void VTOAppDelegate::tellAboutStore(const char* titleKey, std::string message, std::function<void()> told) {
    const auto same = [titleKey](const char* key) { return key == titleKey; };
    if (std::any_of(toldStoreNotices_.begin(), toldStoreNotices_.end(), same)) return;
    toldStoreNotices_.push_back(titleKey);
    pendingStoreNotices_.push_back({titleKey, std::move(message), std::move(told)});
    if (pastLanding_) showStoreNotices();
}

// An alert presented over the landing screen would stand in the way of its
// hand-over to the tab interface; the notices wait for the tabs. They come
// one at a time, the next when the listener has tapped OK on the one
// before: three at once (store, settings, login) stood on each other, and
// the third found no place.
void VTOAppDelegate::showStoreNotices() {
    if (storeNoticeShown_ || pendingStoreNotices_.empty()) return;
    StoreNotice notice = std::move(pendingStoreNotices_.front());
    pendingStoreNotices_.erase(pendingStoreNotices_.begin());
    storeNoticeShown_ = true;
    const std::string title = ns::localized(notice.titleKey);
    ns::Log::info("app", "telling the listener: " + title);
    auto alert = ui::UIAlertController::alertControllerWithTitle(title, std::move(notice.message),
                                                                 ui::UIAlertControllerStyle::Alert);
    std::weak_ptr<VTOAppDelegate> weak = weak_from_this();
    alert.addAction(ui::UIAlertAction::actionWithTitle(
        ns::localized("vto_btn_ok"), ui::UIAlertActionStyle::Default,
        [weak, told = std::move(notice.told)](const ui::UIAlertAction&) {
            if (told) told();
            if (auto self = weak.lock()) {
                self->storeNoticeShown_ = false;
                self->showStoreNotices();
            }
        }));
    presentAlertController(std::move(alert));
}

}  // namespace vantuo
