#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Date.h"
#include "foundation/Error.h"
#include "foundation/Value.h"
#include "notify/CalendarTrigger.h"

namespace notify {

inline constexpr const char* kErrorDomain = "UNErrorDomain";
enum ErrorCode : long { kErrorNotificationsNotAllowed = 1 };

// The action identifiers the system itself uses: a plain tap on the
// notification, and its dismissal.
inline constexpr const char* kDefaultActionIdentifier = "UNNotificationDefaultActionIdentifier";
inline constexpr const char* kDismissActionIdentifier = "UNNotificationDismissActionIdentifier";

enum class AuthorizationStatus : long { NotDetermined = 0, Denied = 1, Authorized = 2, Provisional = 3 };

// Bit values as on the platform.
enum AuthorizationOptions : unsigned { kAuthorizationBadge = 1, kAuthorizationSound = 2, kAuthorizationAlert = 4 };
enum PresentationOptions : unsigned {
    kPresentationNone = 0,
    kPresentationBadge = 1,
    kPresentationSound = 2,
    kPresentationAlert = 4,
};
enum ActionOptions : unsigned {
    kActionAuthenticationRequired = 1,
    kActionDestructive = 2,
    kActionForeground = 4,
};

enum class NotificationSetting : long { NotSupported = 0, Disabled = 1, Enabled = 2 };

struct NotificationSettings {
    AuthorizationStatus authorizationStatus = AuthorizationStatus::NotDetermined;
    NotificationSetting alertSetting = NotificationSetting::NotSupported;
    NotificationSetting soundSetting = NotificationSetting::NotSupported;
    NotificationSetting badgeSetting = NotificationSetting::NotSupported;
};

struct NotificationAction {
    std::string identifier;
    std::string title;
    unsigned options = 0;
    bool operator==(const NotificationAction&) const = default;
};

struct NotificationCategory {
    std::string identifier;
    std::vector<NotificationAction> actions;
    std::vector<std::string> intentIdentifiers;
    unsigned options = 0;
    bool operator==(const NotificationCategory&) const = default;
};

struct NotificationContent {
    std::string title;
    std::string subtitle;
    std::string body;
    std::optional<long> badge;
    // A bundle sound's name ("" for none).
    std::string sound;
    std::string categoryIdentifier;
    ns::Dictionary userInfo;
};

struct NotificationRequest {
    std::string identifier;
    NotificationContent content;
    // None: delivered as soon as it is added.
    std::optional<CalendarTrigger> trigger;
};

// A delivered notification: the request and the moment it was delivered.
struct Notification {
    ns::Date date;
    NotificationRequest request;
};

struct NotificationResponse {
    Notification notification;
    std::string actionIdentifier;
};

class UserNotificationCenter;

// Held weakly. The calls arrive on the main run loop. A delegate that does
// not override will-present shows nothing for a notification that arrives
// while the application is in front, as on the platform.
class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;
    virtual void willPresentNotification(UserNotificationCenter& center, const Notification& notification,
                                         std::function<void(unsigned presentationOptions)> completion);
    virtual void didReceiveNotificationResponse(UserNotificationCenter& center, const NotificationResponse& response,
                                                std::function<void()> completion);
};

// What a window host implements to draw notifications: a banner over the
// screen for each one the centre shows; tapping it is
// UserNotificationCenter::tapBanner, swiping it away dismissBanner. Called
// on the main run loop.
class BannerPresenter {
public:
    virtual ~BannerPresenter() = default;
    virtual void showBanner(const Notification& notification) = 0;
    // The banner went away (tapped, dismissed or removed).
    virtual void hideBanner(const std::string& requestIdentifier) { (void)requestIdentifier; }
};

// What a window host implements to ask the listener for permission: the
// system's dialog ("Allow" / "Don't Allow"). `answer` is called once, on
// the main run loop, with the listener's choice.
class AuthorizationPrompter {
public:
    virtual ~AuthorizationPrompter() = default;
    virtual void promptForAuthorization(unsigned options, std::function<void(bool granted)> answer) = 0;
};

// The user-notification centre. Requests with a calendar trigger become
// timers on the main run loop and are delivered when the installed clock's
// wall time reaches their date, so a test with a manual clock delivers a
// 07:00 alarm by advancing to it.
//
// Authorization is asked once and remembered in
// Library/Preferences/UserNotifications.json; the listener may ask for it
// again (requestAuthorizationAgain). The answer to a question comes from
// setAuthorizationAnswer (tests), else from VANTUO_NOTIFICATIONS ("allow" or
// "deny"), else from the listener through the installed prompter (the
// permission dialog; requests made while it is up wait for the same
// answer), else it is granted: without a screen there is no one to ask, and
// the listener chose to run the program.
//
// Completion handlers run on a global queue, as the platform's do; delegate
// calls and banners on the main run loop. Thread-safe.
class UserNotificationCenter : public std::enable_shared_from_this<UserNotificationCenter> {
public:
    static std::shared_ptr<UserNotificationCenter> current();
    // Tests: drops the centre (its timers are cancelled); the next current()
    // makes a new one that reads the remembered authorization again.
    static void resetForTesting();

    void setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate);
    std::shared_ptr<UserNotificationCenterDelegate> delegate() const;

    void requestAuthorization(unsigned options, std::function<void(bool granted, std::optional<ns::Error>)> completion);
    // The listener asks to allow notifications again from within the
    // application after refusing them (the alarm screen's "Allow
    // notifications"): the question is put again as the first time was, and
    // its answer replaces the one remembered. Allowed already: granted at
    // once, without a question.
    void requestAuthorizationAgain(unsigned options,
                                   std::function<void(bool granted, std::optional<ns::Error>)> completion);
    void getNotificationSettings(std::function<void(NotificationSettings)> completion);

    void setNotificationCategories(std::vector<NotificationCategory> categories);
    void getNotificationCategories(std::function<void(std::vector<NotificationCategory>)> completion);
    std::vector<NotificationCategory> notificationCategories() const;

    // A request with the identifier of a pending one replaces it. Without
    // authorization the request is refused (kErrorNotificationsNotAllowed).
    void addNotificationRequest(NotificationRequest request,
                                std::function<void(std::optional<ns::Error>)> completion = nullptr);
    void getPendingNotificationRequests(std::function<void(std::vector<NotificationRequest>)> completion);
    std::vector<NotificationRequest> pendingNotificationRequests() const;
    void removePendingNotificationRequests(const std::vector<std::string>& identifiers);
    void removeAllPendingNotificationRequests();

    void getDeliveredNotifications(std::function<void(std::vector<Notification>)> completion);
    std::vector<Notification> deliveredNotifications() const;
    void removeDeliveredNotifications(const std::vector<std::string>& identifiers);
    void removeAllDeliveredNotifications();

    // The moment a pending request is due, if any.
    std::optional<ns::Date> nextTriggerDate(const std::string& identifier) const;

    // --- the window host and drivers ---

    void setBannerPresenter(std::weak_ptr<BannerPresenter> presenter);
    void setAuthorizationPrompter(std::weak_ptr<AuthorizationPrompter> prompter);
    // Banners shown and not yet tapped or dismissed, oldest first.
    std::vector<Notification> banners() const;
    // The listener taps the banner (the default action) or one of its
    // category's actions: the delegate's did-receive. False when no banner
    // of that request is shown.
    bool tapBanner(const std::string& requestIdentifier, const std::string& actionIdentifier = kDefaultActionIdentifier);
    bool dismissBanner(const std::string& requestIdentifier);
    // A response to a delivered notification, as from the notification list
    // or the lock screen (need not have a banner).
    bool respond(const std::string& requestIdentifier, const std::string& actionIdentifier);

    // In front (the default): the delegate's will-present decides what is
    // shown. Not in front: every delivered notification gets a banner.
    void setApplicationActive(bool active);
    // The answer the next authorization request that asks the listener gets.
    void setAuthorizationAnswer(std::optional<bool> granted);
    // The listener changes the setting (also after having answered):
    // remembered; Denied stops delivery of pending requests.
    void setAuthorizationStatus(AuthorizationStatus status);
    AuthorizationStatus authorizationStatus() const;
    // Times the listener was asked.
    int authorizationPromptCount() const;

    UserNotificationCenter();
    ~UserNotificationCenter();
    UserNotificationCenter(const UserNotificationCenter&) = delete;
    UserNotificationCenter& operator=(const UserNotificationCenter&) = delete;

private:
    struct Pending {
        NotificationRequest request;
        std::optional<ns::Date> due;
        unsigned long long timer = 0;
    };

    void loadAuthorization();
    void saveAuthorization();
    void arm(Pending& pending);
    void fire(const std::string& identifier, const std::shared_ptr<unsigned long long>& timerId);
    void deliver(const Notification& notification);
    void showBanner(const Notification& notification);
    bool removeBanner(const std::string& identifier, std::optional<Notification>* removed);
    void sendResponse(const Notification& notification, const std::string& actionIdentifier);
    static void completeLater(std::function<void()> block);
    // Asks when nothing was answered yet, or when `again` after a refusal.
    void askForAuthorization(unsigned options, std::function<void(bool, std::optional<ns::Error>)> completion,
                             bool again);
    void answerAuthorization(bool granted);

    mutable std::recursive_mutex mutex_;
    std::weak_ptr<UserNotificationCenterDelegate> delegate_;
    std::weak_ptr<BannerPresenter> presenter_;
    std::weak_ptr<AuthorizationPrompter> prompter_;
    // Requests waiting for the listener's answer in the dialog.
    std::vector<std::function<void(bool, std::optional<ns::Error>)>> awaitingAnswer_;
    unsigned askedOptions_ = 0;
    // The dialog up asks again after a refusal: its answer replaces it.
    bool askingAgain_ = false;
    AuthorizationStatus status_ = AuthorizationStatus::NotDetermined;
    unsigned grantedOptions_ = 0;
    std::optional<bool> scriptedAnswer_;
    int prompts_ = 0;
    bool active_ = true;
    std::vector<NotificationCategory> categories_;
    std::map<std::string, Pending> pending_;
    std::vector<Notification> delivered_;
    std::deque<Notification> banners_;
};

}  // namespace notify
