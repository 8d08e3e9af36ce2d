/*
 * Holds the process-wide push-messaging service and implements the recorder that stands in for it.
 * shared() hands out whatever setShared installed, and builds a PushMessagingRecorder on first use
 * or after a null was installed, all under one file-level mutex. The recorder appends each call it
 * receives to its own lists under its own mutex. Each getter returns a copy taken under that
 * mutex, so a test reads a consistent snapshot while other threads keep calling.
 */
#include "sdk/PushMessaging.h"

namespace sdk {

namespace {
std::mutex gSharedPushMessagingMutex;
std::shared_ptr<PushMessaging> gSharedPushMessaging;
}  // namespace

// Creation happens under the lock, so two threads calling at once get the same instance. After
// setShared(nullptr), the next call builds a fresh recorder.
std::shared_ptr<PushMessaging> PushMessaging::shared() {
    std::lock_guard lock(gSharedPushMessagingMutex);
    if (!gSharedPushMessaging) gSharedPushMessaging = std::make_shared<PushMessagingRecorder>();
    return gSharedPushMessaging;
}

void PushMessaging::setShared(std::shared_ptr<PushMessaging> service) {
    std::lock_guard lock(gSharedPushMessagingMutex);
    gSharedPushMessaging = std::move(service);
}

void PushMessagingRecorder::setLoggingEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    logging_ = enabled;
}

void PushMessagingRecorder::startWithConfiguration(const Configuration& configuration) {
    std::lock_guard lock(mutex_);
    starts_.push_back(configuration);
}

bool PushMessagingRecorder::isLoggingEnabled() const {
    std::lock_guard lock(mutex_);
    return logging_;
}

// Returns a copy, so the caller can iterate it while new starts are still being recorded on other
// threads.
std::vector<PushMessaging::Configuration> PushMessagingRecorder::starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
}

void PushMessagingRecorder::updateDeviceInformation(const ns::Dictionary& fields) {
    std::lock_guard lock(mutex_);
    // Merges field by field into the device record, with later values winning, and also keeps the
    // whole update as sent. For example, {a:1} then {a:3,b:2} leave the record as {a:3,b:2} and
    // two entries in updates().
    for (const auto& [key, value] : fields) device_[key] = value;
    updates_.push_back(fields);
}

void PushMessagingRecorder::trackCustomEvent(long eventId, const ns::Dictionary& attributes) {
    std::lock_guard lock(mutex_);
    events_.push_back(Event{eventId, attributes});
}

std::vector<notify::NotificationCategory> PushMessagingRecorder::notificationCategories() const {
    std::lock_guard lock(mutex_);
    return categories_;
}

// Needs no lock: the answer is the same for every notification and reads no member.
unsigned PushMessagingRecorder::presentationOptionsForNotification(const notify::Notification&) {
    return notify::kPresentationAlert | notify::kPresentationSound | notify::kPresentationBadge;
}

void PushMessagingRecorder::handleNotificationResponse(const notify::NotificationResponse& response) {
    std::lock_guard lock(mutex_);
    responses_.push_back(response);
}

void PushMessagingRecorder::registerDeviceToken(const std::string& token) {
    std::lock_guard lock(mutex_);
    tokens_.push_back(token);
}

void PushMessagingRecorder::setNotificationCategories(std::vector<notify::NotificationCategory> categories) {
    std::lock_guard lock(mutex_);
    categories_ = std::move(categories);
}

std::vector<notify::NotificationResponse> PushMessagingRecorder::responses() const {
    std::lock_guard lock(mutex_);
    return responses_;
}

void PushMessagingRecorder::updateLocation(double latitude, double longitude) {
    std::lock_guard lock(mutex_);
    locations_.emplace_back(latitude, longitude);
}

std::vector<std::pair<double, double>> PushMessagingRecorder::locations() const {
    std::lock_guard lock(mutex_);
    return locations_;
}

std::vector<std::string> PushMessagingRecorder::deviceTokens() const {
    std::lock_guard lock(mutex_);
    return tokens_;
}

ns::Dictionary PushMessagingRecorder::deviceInformation() const {
    std::lock_guard lock(mutex_);
    return device_;
}

std::vector<ns::Dictionary> PushMessagingRecorder::updates() const {
    std::lock_guard lock(mutex_);
    return updates_;
}

std::vector<PushMessagingRecorder::Event> PushMessagingRecorder::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void PushMessagingRecorder::clear() {
    std::lock_guard lock(mutex_);
    starts_.clear();
    device_.clear();
    updates_.clear();
    events_.clear();
    responses_.clear();
    tokens_.clear();
}

}  // namespace sdk
