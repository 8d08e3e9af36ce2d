/*
 * Keeps the notification state that the public calls read and change, all under one recursive
 * mutex, and holds the remembered authorization in a preferences file. An added request gets its
 * due date from its trigger. arm() turns that date into a one-shot timer on the main run loop, and
 * fire() delivers the request when the timer runs and re-arms it if it repeats. deliver() then
 * shows a banner directly, or asks the delegate whether to show one. Taps and responses go back to
 * the delegate through sendResponse(). Completion handlers go to the global queue through
 * completeLater(), so a caller never sees its completion run before the call returns.
 */
#include "notify/UserNotificationCenter.h"
#include "foundation/SingletonResets.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/Clock.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/RunLoop.h"

namespace notify {
namespace {

// Guards only the creation and dropping of gShared; each centre's own state has its own mutex_.
std::mutex gSharedMutex;
std::shared_ptr<UserNotificationCenter> gShared;

// On a real clock the wall time can jump (suspend, a set clock), which the
// monotonic timers do not see; looking again at least once a minute keeps a
// trigger within a minute of its date. A manual clock only jumps when a
// test says so, and then every pass would be a timer step of its own.
constexpr double kRealClockRecheck = 60;

// The file holds two integers, the status and the granted option bits, as written by
// saveAuthorization().
std::filesystem::path authorizationFile() { return ns::Paths::preferences() / "UserNotifications.json"; }

// Runs the block before returning when already on the main thread; from any other thread it only
// queues the block.
void onMain(std::function<void()> block) {
    if (ns::RunLoop::isMainThread())
        block();
    else
        ns::RunLoop::main().post(std::move(block));
}

// Provisional counts as allowed, so delivery, settings and granted answers treat it like
// Authorized.
bool allowsDelivery(AuthorizationStatus s) {
    return s == AuthorizationStatus::Authorized || s == AuthorizationStatus::Provisional;
}

}  // namespace

// The default answers with no presentation options, so deliver() shows no banner while the
// application is active.
void UserNotificationCenterDelegate::willPresentNotification(UserNotificationCenter&, const Notification&,
                                                             std::function<void(unsigned)> completion) {
    if (completion) completion(kPresentationNone);
}

// The default only calls the completion, when one is given.
void UserNotificationCenterDelegate::didReceiveNotificationResponse(UserNotificationCenter&,
                                                                    const NotificationResponse&,
                                                                    std::function<void()> completion) {
    if (completion) completion();
}

// Created lazily on first use; the constructor reads the remembered authorization, so the first
// current() touches the file system.
std::shared_ptr<UserNotificationCenter> UserNotificationCenter::current() {
    std::lock_guard lock(gSharedMutex);
    if (!gShared) gShared = std::make_shared<UserNotificationCenter>();
    return gShared;
}

// Moves the centre out under the lock, so its destructor, which cancels timers, runs after
// gSharedMutex is released. Holders of older shared_ptrs keep their centre alive.
void UserNotificationCenter::resetForTesting() {
    std::shared_ptr<UserNotificationCenter> old;
    {
        std::lock_guard lock(gSharedMutex);
        old = std::move(gShared);
    }
}

// The status starts as NotDetermined and is replaced only when the file holds a valid answer.
UserNotificationCenter::UserNotificationCenter() { loadAuthorization(); }

// Pending timers are cancelled here. A timer that ran anyway would find its weak reference expired
// and do nothing.
UserNotificationCenter::~UserNotificationCenter() {
    for (auto& [id, p] : pending_)
        if (p.timer) ns::RunLoop::main().cancelTimer(p.timer);
}

void UserNotificationCenter::loadAuthorization() {
    // Reads at most 64 KiB; a missing or unreadable file leaves the status NotDetermined.
    auto text = ns::readHomeFile(authorizationFile(), 64 * 1024);
    if (!text) return;
    auto value = ns::Value::fromJSON(*text);
    if (!value || !value->isDictionary()) return;  // a damaged file counts as never asked
    long status = static_cast<long>(value->get("authorizationStatus").asInt(0));
    // Only 0 to 3 name an AuthorizationStatus; any other number leaves the defaults in place.
    if (status < 0 || status > 3) return;
    status_ = static_cast<AuthorizationStatus>(status);
    // Keeps only the badge, sound and alert bits: a stored 15 becomes 7.
    grantedOptions_ = static_cast<unsigned>(value->get("options").asInt(0)) & 7u;
}

void UserNotificationCenter::saveAuthorization() {
    ns::Value v = ns::Value::dict({{"authorizationStatus", static_cast<long>(status_)},
                                   {"options", static_cast<long>(grantedOptions_)}});
    // Mode 0600 limits the file to its owner. A failed write is only logged, so the in-memory
    // status still holds for this run.
    if (!ns::writeFileAtomically(authorizationFile(), v.toJSON(), 0600))
        ns::Log::error("notify", "cannot remember the notification authorization");
}

void UserNotificationCenter::completeLater(std::function<void()> block) {
    // Every completion in this file goes through here and never runs on the caller's stack.
    ns::DispatchQueue::global()->async(std::move(block));
}

void UserNotificationCenter::setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<UserNotificationCenterDelegate> UserNotificationCenter::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void UserNotificationCenter::requestAuthorization(unsigned options,
                                                  std::function<void(bool, std::optional<ns::Error>)> completion) {
    askForAuthorization(options, std::move(completion), false);
}

void UserNotificationCenter::requestAuthorizationAgain(
    unsigned options, std::function<void(bool, std::optional<ns::Error>)> completion) {
    askForAuthorization(options, std::move(completion), true);
}

void UserNotificationCenter::askForAuthorization(unsigned options,
                                                 std::function<void(bool, std::optional<ns::Error>)> completion,
                                                 bool again) {
    bool granted;
    std::shared_ptr<AuthorizationPrompter> prompter;
    {
        std::lock_guard lock(mutex_);
        // A second question is put only with `again` and only while delivery is not allowed;
        // otherwise the remembered status answers.
        const bool asking = status_ == AuthorizationStatus::NotDetermined || (again && !allowsDelivery(status_));
        if (asking) {
            const char* env = std::getenv("VANTUO_NOTIFICATIONS");
            // The dialog is used only when neither a scripted answer nor a non-empty environment
            // variable decides.
            if (!scriptedAnswer_ && !(env && *env)) prompter = prompter_.lock();
            if (prompter) {
                // The listener answers in the dialog; one dialog however many
                // requests arrive meanwhile.
                const bool first = awaitingAnswer_.empty();
                // An empty completion is stored in place of a missing one, so
                // answerAuthorization() can call each entry without a check.
                awaitingAnswer_.push_back(completion ? completion : [](bool, std::optional<ns::Error>) {});
                askedOptions_ |= options & 7u;
                askingAgain_ |= again;
                // Later requests return here, still uncompleted; answerAuthorization() completes
                // them all with the single answer.
                if (!first) return;
                ++prompts_;
            } else {
                // The listener is asked once; later requests get the answer given.
                ++prompts_;
                bool yes = true;
                if (scriptedAnswer_)
                    yes = *scriptedAnswer_;
                else if (env && *env)
                    yes = std::strcmp(env, "deny") != 0;
                status_ = yes ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied;
                // Granting adds the new options to those granted before; refusing clears them all.
                grantedOptions_ = yes ? (grantedOptions_ | (options & 7u)) : 0;
                saveAuthorization();
            }
        }
        granted = allowsDelivery(status_);
    }
    // Only the first request of a dialog reaches this point with a prompter. Its completion waits
    // in awaitingAnswer_, so nothing is completed here.
    if (prompter) {
        std::weak_ptr<UserNotificationCenter> weak = weak_from_this();
        auto answered = std::make_shared<bool>(false);
        onMain([prompter, options, weak, answered] {
            prompter->promptForAuthorization(options & 7u, [weak, answered](bool yes) {
                // Only the first answer counts. If the centre is gone by then, the answer is
                // dropped.
                if (*answered) return;
                *answered = true;
                if (auto self = weak.lock()) self->answerAuthorization(yes);
            });
        });
        return;
    }
    // A request answered without a dialog completes with the status as it now stands, whether it
    // was just asked or decided earlier.
    if (completion) completeLater([completion, granted] { completion(granted, std::nullopt); });
}

void UserNotificationCenter::answerAuthorization(bool granted) {
    std::vector<std::function<void(bool, std::optional<ns::Error>)>> waiting;
    {
        std::lock_guard lock(mutex_);
        // Takes every waiting completion, so a later dialog starts with an empty list and counts
        // as a first request again.
        waiting.swap(awaitingAnswer_);
        // The answer is applied only if the question is still open. Example: the dialog is up,
        // setAuthorizationStatus(Authorized) is called, then the listener refuses; the status
        // stays Authorized.
        if (status_ == AuthorizationStatus::NotDetermined || (askingAgain_ && !allowsDelivery(status_))) {
            status_ = granted ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied;
            grantedOptions_ = granted ? (grantedOptions_ | askedOptions_) : 0;
            saveAuthorization();
        }
        // The waiting requests receive the resulting status, which can differ from the listener's
        // raw answer.
        granted = allowsDelivery(status_);
        askedOptions_ = 0;
        askingAgain_ = false;
    }
    for (auto& completion : waiting)
        completeLater([completion, granted] { completion(granted, std::nullopt); });
}

void UserNotificationCenter::getNotificationSettings(std::function<void(NotificationSettings)> completion) {
    NotificationSettings s;
    {
        std::lock_guard lock(mutex_);
        s.authorizationStatus = status_;
        // Before any answer, each setting stays NotSupported. After a refusal each is Disabled,
        // even for bits that were granted earlier.
        if (status_ != AuthorizationStatus::NotDetermined) {
            auto setting = [&](unsigned bit) {
                return allowsDelivery(status_) && (grantedOptions_ & bit) ? NotificationSetting::Enabled
                                                                          : NotificationSetting::Disabled;
            };
            s.alertSetting = setting(kAuthorizationAlert);
            s.soundSetting = setting(kAuthorizationSound);
            s.badgeSetting = setting(kAuthorizationBadge);
        }
    }
    if (completion) completeLater([completion, s] { completion(s); });
}

void UserNotificationCenter::setNotificationCategories(std::vector<NotificationCategory> categories) {
    std::lock_guard lock(mutex_);
    // A set: the last category of an identifier wins.
    std::vector<NotificationCategory> unique;
    // Keeps the position of an identifier's first category and the content of its last: [A1, B,
    // A2] becomes [A2, B].
    for (auto& c : categories) {
        auto it = std::find_if(unique.begin(), unique.end(),
                               [&](const NotificationCategory& u) { return u.identifier == c.identifier; });
        if (it != unique.end())
            *it = std::move(c);
        else
            unique.push_back(std::move(c));
    }
    categories_ = std::move(unique);
}

std::vector<NotificationCategory> UserNotificationCenter::notificationCategories() const {
    std::lock_guard lock(mutex_);
    return categories_;
}

void UserNotificationCenter::getNotificationCategories(std::function<void(std::vector<NotificationCategory>)> completion) {
    auto list = notificationCategories();
    if (completion) completeLater([completion, list] { completion(list); });
}

void UserNotificationCenter::addNotificationRequest(NotificationRequest request,
                                                    std::function<void(std::optional<ns::Error>)> completion) {
    std::optional<ns::Error> error;
    {
        std::lock_guard lock(mutex_);
        if (!allowsDelivery(status_)) {
            error = ns::Error(kErrorDomain, kErrorNotificationsNotAllowed, "Notifications are not allowed");
        } else if (request.identifier.empty()) {
            error = ns::Error(kErrorDomain, 0, "A notification request needs an identifier");
        } else {
            // Cancelling the old timer before erasing matters: fire() would otherwise look up the
            // new entry, though its timer-id check rejects the old timer.
            auto old = pending_.find(request.identifier);
            if (old != pending_.end()) {
                if (old->second.timer) ns::RunLoop::main().cancelTimer(old->second.timer);
                pending_.erase(old);
            }
            // The identifier is copied before the request is moved into the entry.
            std::string id = request.identifier;
            Pending& p = pending_[id];
            p.request = std::move(request);
            if (p.request.trigger) {
                // A trigger that never matches again leaves due empty; arm() then schedules
                // nothing and the request stays pending.
                p.due = p.request.trigger->nextTriggerDate(ns::Date::now());
                arm(p);
            } else {
                // Without a trigger the request is due now, so arm() schedules a timer with zero
                // wait.
                p.due = ns::Date::now();
                arm(p);
            }
        }
    }
    if (completion) completeLater([completion, error] { completion(error); });
}

void UserNotificationCenter::arm(Pending& p) {
    // Callers hold mutex_, which is recursive, so this runs inside their locked section.
    if (p.timer) ns::RunLoop::main().cancelTimer(p.timer);
    p.timer = 0;
    if (!p.due) return;  // never matches again: stays pending, as on the platform
    ns::Clock& clock = ns::Clock::current();
    // A date already past gives zero wait, never a negative one.
    double wait = std::max(0.0, p.due->timeIntervalSince(clock.wallTime()));
    // With a real clock the timer runs at most 60 seconds ahead. fire() then re-arms if the wall
    // time has not reached the date yet.
    if (!clock.isManual()) wait = std::min(wait, kRealClockRecheck);
    std::weak_ptr<UserNotificationCenter> weak = weak_from_this();
    std::string id = p.request.identifier;
    // The id of the timer is known only once it is scheduled; the block
    // compares it so a replaced request's old timer does nothing.
    auto holder = std::make_shared<unsigned long long>(0);
    *holder = ns::RunLoop::main().scheduleTimer(clock.monotonic() + wait, 0, [weak, id, holder] {
        if (auto self = weak.lock()) self->fire(id, holder);
    });
    // The entry remembers which timer is current; fire() ignores any other.
    p.timer = *holder;
}

void UserNotificationCenter::fire(const std::string& identifier, const std::shared_ptr<unsigned long long>& timerId) {
    std::optional<Notification> delivering;
    {
        std::lock_guard lock(mutex_);
        const unsigned long long timer = *timerId;  // read under the lock arm() held while setting it
        auto it = pending_.find(identifier);
        // A request that was removed or replaced, or whose timer was re-armed, ends here without
        // delivering.
        if (it == pending_.end() || it->second.timer != timer) return;
        Pending& p = it->second;
        p.timer = 0;
        ns::Date now = ns::Date::now();
        if (!p.due) return;
        // Re-arming computes a fresh wait from the current wall time, up to the 60-second cap on a
        // real clock.
        if (now < *p.due) {  // the wall clock moved back, or a real-clock re-check
            arm(p);
            return;
        }
        // Without authorization the request is not delivered, but a repeating one still moves on
        // to its next date and a one-shot one is dropped.
        if (allowsDelivery(status_)) delivering = Notification{*p.due, p.request};
        if (p.request.trigger && p.request.trigger->repeats()) {
            // Starts from the later of now and the due date, so a late timer skips matches it
            // missed. Example: due 07:00 daily, run at 07:00:30, next due tomorrow at 07:00.
            p.due = p.request.trigger->nextTriggerDate(std::max(now, *p.due));
            arm(p);
        } else {
            pending_.erase(it);
        }
        if (delivering) {
            // Each identifier keeps one delivered notification, the newest, at the end of the
            // list.
            delivered_.erase(std::remove_if(delivered_.begin(), delivered_.end(),
                                            [&](const Notification& n) {
                                                return n.request.identifier == identifier;
                                            }),
                             delivered_.end());
            delivered_.push_back(*delivering);
        }
    }
    // Delivered outside the lock, so delegate and presenter code can call back into the centre.
    if (delivering) deliver(*delivering);
}

void UserNotificationCenter::deliver(const Notification& notification) {
    std::shared_ptr<UserNotificationCenterDelegate> d;
    bool active;
    {
        std::lock_guard lock(mutex_);
        d = delegate_.lock();
        active = active_;
    }
    // When the application is not active, a banner is shown whether or not a delegate is set.
    if (!active) {
        showBanner(notification);
        return;
    }
    // While the application is active without a delegate, nothing is shown; the notification is
    // still listed as delivered.
    if (!d) return;
    std::weak_ptr<UserNotificationCenter> weak = weak_from_this();
    auto answered = std::make_shared<bool>(false);
    try {
        d->willPresentNotification(*this, notification, [weak, notification, answered](unsigned options) {
            // Only the first call of the completion counts, and only the alert bit leads to a
            // banner; sound and badge bits show nothing.
            if (*answered) return;
            *answered = true;
            if (!(options & kPresentationAlert)) return;
            onMain([weak, notification] {
                if (auto self = weak.lock()) self->showBanner(notification);
            });
        });
    } catch (const std::exception& e) {
        // A delegate that throws is logged and its notification left unshown, so the exception
        // does not reach the timer that called fire().
        ns::Log::error("notify", std::string("will-present failed: ") + e.what());
    }
}

void UserNotificationCenter::showBanner(const Notification& notification) {
    std::shared_ptr<BannerPresenter> presenter;
    {
        std::lock_guard lock(mutex_);
        // One banner per request: a newer delivery replaces the older one.
        auto& b = banners_;
        // Removing before appending keeps banners_ ordered oldest first, with one entry per
        // request.
        b.erase(std::remove_if(b.begin(), b.end(),
                               [&](const Notification& n) {
                                   return n.request.identifier == notification.request.identifier;
                               }),
                b.end());
        b.push_back(notification);
        presenter = presenter_.lock();
    }
    // The presenter is called outside the lock; without a presenter the banner is still recorded
    // in banners_.
    if (presenter) presenter->showBanner(notification);
}

// `removed`, when given, receives a copy of the banner. The result is false when no banner of that
// request is shown.
bool UserNotificationCenter::removeBanner(const std::string& identifier, std::optional<Notification>* removed) {
    std::shared_ptr<BannerPresenter> presenter;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(banners_.begin(), banners_.end(),
                               [&](const Notification& n) { return n.request.identifier == identifier; });
        if (it == banners_.end()) return false;
        if (removed) *removed = *it;
        banners_.erase(it);
        presenter = presenter_.lock();
    }
    if (presenter) presenter->hideBanner(identifier);
    return true;
}

void UserNotificationCenter::sendResponse(const Notification& notification, const std::string& actionIdentifier) {
    auto d = delegate();
    if (!d) return;
    NotificationResponse response{notification, actionIdentifier};
    // The shared_ptr keeps the centre alive until the delegate has run. The delegate's completion
    // does nothing.
    onMain([self = shared_from_this(), d, response] {
        try {
            d->didReceiveNotificationResponse(*self, response, [] {});
        } catch (const std::exception& e) {
            ns::Log::error("notify", std::string("did-receive failed: ") + e.what());
        }
    });
}

void UserNotificationCenter::getPendingNotificationRequests(std::function<void(std::vector<NotificationRequest>)> completion) {
    auto list = pendingNotificationRequests();
    if (completion) completeLater([completion, list] { completion(list); });
}

std::vector<NotificationRequest> UserNotificationCenter::pendingNotificationRequests() const {
    std::lock_guard lock(mutex_);
    std::vector<NotificationRequest> out;
    // The std::map keeps identifiers sorted, so the list comes out in identifier order, not the
    // order of adding.
    for (const auto& [id, p] : pending_) out.push_back(p.request);
    return out;
}

std::optional<ns::Date> UserNotificationCenter::nextTriggerDate(const std::string& identifier) const {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(identifier);
    if (it == pending_.end()) return std::nullopt;
    // Empty for an unknown identifier and for a pending request that will never match again.
    return it->second.due;
}

void UserNotificationCenter::removePendingNotificationRequests(const std::vector<std::string>& identifiers) {
    // Unknown identifiers are skipped; delivered notifications and banners are left in place.
    std::lock_guard lock(mutex_);
    for (const auto& id : identifiers) {
        auto it = pending_.find(id);
        if (it == pending_.end()) continue;
        if (it->second.timer) ns::RunLoop::main().cancelTimer(it->second.timer);
        pending_.erase(it);
    }
}

void UserNotificationCenter::removeAllPendingNotificationRequests() {
    std::lock_guard lock(mutex_);
    for (auto& [id, p] : pending_)
        if (p.timer) ns::RunLoop::main().cancelTimer(p.timer);
    pending_.clear();
}

void UserNotificationCenter::getDeliveredNotifications(std::function<void(std::vector<Notification>)> completion) {
    auto list = deliveredNotifications();
    if (completion) completeLater([completion, list] { completion(list); });
}

std::vector<Notification> UserNotificationCenter::deliveredNotifications() const {
    std::lock_guard lock(mutex_);
    return delivered_;
}

void UserNotificationCenter::removeDeliveredNotifications(const std::vector<std::string>& identifiers) {
    for (const auto& id : identifiers) {
        {
            // The lock is taken per identifier and released before removeBanner(), so the
            // presenter's hideBanner runs without it.
            std::lock_guard lock(mutex_);
            delivered_.erase(std::remove_if(delivered_.begin(), delivered_.end(),
                                            [&](const Notification& n) { return n.request.identifier == id; }),
                             delivered_.end());
        }
        removeBanner(id, nullptr);
    }
}

void UserNotificationCenter::removeAllDeliveredNotifications() {
    std::vector<std::string> ids;
    {
        std::lock_guard lock(mutex_);
        // Identifiers are collected first, so the removal can run without this lock held.
        for (const auto& n : delivered_) ids.push_back(n.request.identifier);
    }
    removeDeliveredNotifications(ids);
}

void UserNotificationCenter::setBannerPresenter(std::weak_ptr<BannerPresenter> presenter) {
    std::lock_guard lock(mutex_);
    presenter_ = std::move(presenter);
}

void UserNotificationCenter::setAuthorizationPrompter(std::weak_ptr<AuthorizationPrompter> prompter) {
    std::lock_guard lock(mutex_);
    prompter_ = std::move(prompter);
}

std::vector<Notification> UserNotificationCenter::banners() const {
    std::lock_guard lock(mutex_);
    return {banners_.begin(), banners_.end()};
}

bool UserNotificationCenter::tapBanner(const std::string& requestIdentifier, const std::string& actionIdentifier) {
    std::optional<Notification> banner;
    // The banner is removed before the response is sent; a second tap of the same request returns
    // false.
    if (!removeBanner(requestIdentifier, &banner)) return false;
    sendResponse(*banner, actionIdentifier);
    return true;
}

bool UserNotificationCenter::dismissBanner(const std::string& requestIdentifier) {
    return removeBanner(requestIdentifier, nullptr);
}

bool UserNotificationCenter::respond(const std::string& requestIdentifier, const std::string& actionIdentifier) {
    std::optional<Notification> found;
    {
        std::lock_guard lock(mutex_);
        for (const auto& n : delivered_)
            if (n.request.identifier == requestIdentifier) found = n;
    }
    if (!found) return false;
    // The banner's removal is not required: a request without a banner still gets its response.
    removeBanner(requestIdentifier, nullptr);
    sendResponse(*found, actionIdentifier);
    return true;
}

void UserNotificationCenter::setApplicationActive(bool active) {
    std::lock_guard lock(mutex_);
    // Only later deliveries read this; banners already shown stay.
    active_ = active;
}

void UserNotificationCenter::setAuthorizationAnswer(std::optional<bool> granted) {
    std::lock_guard lock(mutex_);
    // Consulted only when askForAuthorization() actually asks; std::nullopt returns to the
    // environment variable, the prompter or the default grant.
    scriptedAnswer_ = granted;
}

void UserNotificationCenter::setAuthorizationStatus(AuthorizationStatus status) {
    std::lock_guard lock(mutex_);
    status_ = status;
    // A status that allows delivery, with no options granted so far, grants all three bits, so
    // settings report them Enabled.
    if (allowsDelivery(status) && grantedOptions_ == 0)
        grantedOptions_ = kAuthorizationAlert | kAuthorizationSound | kAuthorizationBadge;
    // Pending timers are not touched: fire() reads the status when each timer runs, so Denied only
    // stops the delivery.
    saveAuthorization();
}

AuthorizationStatus UserNotificationCenter::authorizationStatus() const {
    std::lock_guard lock(mutex_);
    return status_;
}

int UserNotificationCenter::authorizationPromptCount() const {
    std::lock_guard lock(mutex_);
    // Counts each dialog once, however many requests waited on it, and each question answered
    // without a dialog.
    return prompts_;
}

}  // namespace notify

namespace {
// Tests drop the shared state between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kSharedStateResetRegistered =
    ns::SingletonResets::add("notify::UserNotificationCenter", [] { notify::UserNotificationCenter::resetForTesting(); });
}  // namespace
