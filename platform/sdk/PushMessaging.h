#pragma once

#include <memory>
#include <mutex>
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
    virtual ~PushMessaging() = default;

    // The installed service; a PushMessagingRecorder unless something else
    // was installed.
    static std::shared_ptr<PushMessaging> shared();
    // nullptr puts a fresh recorder in place.
    static void setShared(std::shared_ptr<PushMessaging> service);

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

    void updateDeviceInformation(const ns::Dictionary& fields) override;
    void trackCustomEvent(long eventId, const ns::Dictionary& attributes) override;
    std::vector<notify::NotificationCategory> notificationCategories() const override;
    // Alert, sound and badge, as the service shows its own messages.
    unsigned presentationOptionsForNotification(const notify::Notification& notification) override;
    void handleNotificationResponse(const notify::NotificationResponse& response) override;
    void registerDeviceToken(const std::string& token) override;
    void updateLocation(double latitude, double longitude) override;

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
    ns::Dictionary device_;
    std::vector<ns::Dictionary> updates_;
    std::vector<Event> events_;
    std::vector<notify::NotificationCategory> categories_;
    std::vector<notify::NotificationResponse> responses_;
    std::vector<std::string> tokens_;
    std::vector<std::pair<double, double>> locations_;
};

}  // namespace sdk
