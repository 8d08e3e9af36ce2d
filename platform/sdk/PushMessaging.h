#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Value.h"
#include "notify/UserNotificationCenter.h"

namespace sdk {

// The push-messaging service as the application feeds it: device
// information fields (text values) and custom events with attributes.
// Calls report nothing back.
class PushMessaging {
public:
    // What the service is started with. The application's id and private
    // key are its account data (the key is a secret: never logged or
    // shown); either stays unset when the application has none.
    struct Configuration {
        std::optional<std::string> appId;
        std::optional<std::string> appPrivateKey;
        // Whether the service makes itself the notification centre's
        // delegate; off where the application answers notifications itself.
        bool automaticPushDelegateEnabled = true;
    };

    virtual ~PushMessaging() = default;

    // The installed service; a PushMessagingRecorder unless something else
    // was installed.
    static std::shared_ptr<PushMessaging> shared();
    // nullptr puts a fresh recorder in place.
    static void setShared(std::shared_ptr<PushMessaging> service);

    // The service's own diagnostic output.
    virtual void setLoggingEnabled(bool enabled) = 0;
    virtual void startWithConfiguration(const Configuration& configuration) = 0;

    // Sets the given fields of the device's record; other fields stay.
    virtual void updateDeviceInformation(const ns::Dictionary& fields) = 0;
    virtual void trackCustomEvent(long eventId, const ns::Dictionary& attributes) = 0;

    // The service's own notification categories, registered together with
    // the application's.
    virtual std::vector<notify::NotificationCategory> notificationCategories() const = 0;
    // How a notification of one of its categories is shown in front.
    virtual unsigned presentationOptionsForNotification(const notify::Notification& notification) = 0;
    virtual void handleNotificationResponse(const notify::NotificationResponse& response) = 0;
    // The device token of the remote-notification registration.
    virtual void registerDeviceToken(const std::string& token) = 0;
    // The listener's latest position (degrees), for location campaigns.
    virtual void updateLocation(double latitude, double longitude) = 0;
};

// Keeps what it was sent, for tests and the console front end. Nothing
// leaves the machine. Thread-safe.
class PushMessagingRecorder : public PushMessaging {
public:
    struct Event {
        long eventId = 0;
        ns::Dictionary attributes;
    };

    void setLoggingEnabled(bool enabled) override;
    void startWithConfiguration(const Configuration& configuration) override;
    void updateDeviceInformation(const ns::Dictionary& fields) override;
    void trackCustomEvent(long eventId, const ns::Dictionary& attributes) override;
    std::vector<notify::NotificationCategory> notificationCategories() const override;
    // Alert, sound and badge, as the service shows its own messages.
    unsigned presentationOptionsForNotification(const notify::Notification& notification) override;
    void handleNotificationResponse(const notify::NotificationResponse& response) override;
    void registerDeviceToken(const std::string& token) override;
    void updateLocation(double latitude, double longitude) override;

    bool isLoggingEnabled() const;
    // Each start, in order, with its configuration.
    std::vector<Configuration> starts() const;
    // Every position given, in order.
    std::vector<std::pair<double, double>> locations() const;
    // Tests: the categories the service contributes (none by default).
    void setNotificationCategories(std::vector<notify::NotificationCategory> categories);
    std::vector<notify::NotificationResponse> responses() const;
    std::vector<std::string> deviceTokens() const;

    // The device record: every field as last set.
    ns::Dictionary deviceInformation() const;
    // Every update, in order.
    std::vector<ns::Dictionary> updates() const;
    std::vector<Event> events() const;
    void clear();

private:
    mutable std::mutex mutex_;
    bool logging_ = false;
    std::vector<Configuration> starts_;
    ns::Dictionary device_;
    std::vector<ns::Dictionary> updates_;
    std::vector<Event> events_;
    std::vector<notify::NotificationCategory> categories_;
    std::vector<notify::NotificationResponse> responses_;
    std::vector<std::string> tokens_;
    std::vector<std::pair<double, double>> locations_;
};

}  // namespace sdk
