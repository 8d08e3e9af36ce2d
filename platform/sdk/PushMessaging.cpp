#include "sdk/PushMessaging.h"

namespace sdk {

namespace {
std::mutex gSharedPushMessagingMutex;
std::shared_ptr<PushMessaging> gSharedPushMessaging;
}  // namespace

std::shared_ptr<PushMessaging> PushMessaging::shared() {
    std::lock_guard lock(gSharedPushMessagingMutex);
    if (!gSharedPushMessaging) gSharedPushMessaging = std::make_shared<PushMessagingRecorder>();
    return gSharedPushMessaging;
}

void PushMessaging::setShared(std::shared_ptr<PushMessaging> service) {
    std::lock_guard lock(gSharedPushMessagingMutex);
    gSharedPushMessaging = std::move(service);
}

void PushMessagingRecorder::updateDeviceInformation(const ns::Dictionary& fields) {
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : fields) device_[key] = value;
    updates_.push_back(fields);
}

void PushMessagingRecorder::trackCustomEvent(long eventId, const ns::Dictionary& attributes) {
    std::lock_guard lock(mutex_);
    events_.push_back(Event{eventId, attributes});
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
    device_.clear();
    updates_.clear();
    events_.clear();
}

}  // namespace sdk
