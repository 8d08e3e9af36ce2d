/*
 * Keeps the process-wide analytics service behind a mutex, creating a recorder the first time one
 * is asked for while none is installed. The recorder appends each logged view, search and custom
 * event under its own mutex; its getters return copies, so callers read a snapshot that later
 * logging leaves unchanged.
 */
#include "sdk/EventAnalytics.h"

namespace sdk {

namespace {
std::mutex gSharedAnalyticsMutex;
std::shared_ptr<EventAnalytics> gSharedAnalytics;
}  // namespace

std::shared_ptr<EventAnalytics> EventAnalytics::shared() {
    std::lock_guard lock(gSharedAnalyticsMutex);
    // After setShared(nullptr) the slot is empty, so the next call builds a fresh recorder here.
    if (!gSharedAnalytics) gSharedAnalytics = std::make_shared<EventAnalyticsRecorder>();
    return gSharedAnalytics;
}

void EventAnalytics::setShared(std::shared_ptr<EventAnalytics> service) {
    std::lock_guard lock(gSharedAnalyticsMutex);
    gSharedAnalytics = std::move(service);
}

void EventAnalyticsRecorder::logContentView(const ContentView& view) {
    std::lock_guard lock(mutex_);
    views_.push_back(view);
}

std::vector<EventAnalytics::ContentView> EventAnalyticsRecorder::contentViews() const {
    std::lock_guard lock(mutex_);
    return views_;
}

void EventAnalyticsRecorder::logSearch(const std::string& query, const ns::Dictionary& customAttributes) {
    std::lock_guard lock(mutex_);
    searches_.push_back({query, customAttributes});
}

std::vector<EventAnalyticsRecorder::Search> EventAnalyticsRecorder::searches() const {
    std::lock_guard lock(mutex_);
    return searches_;
}

void EventAnalyticsRecorder::logCustomEvent(const std::string& name, const ns::Dictionary& attributes) {
    std::lock_guard lock(mutex_);
    events_.push_back({name, attributes});
}

std::vector<EventAnalyticsRecorder::CustomEvent> EventAnalyticsRecorder::customEvents() const {
    std::lock_guard lock(mutex_);
    return events_;
}

// Empties all three logs under one lock, so no reader sees some of them cleared and others not.
void EventAnalyticsRecorder::clear() {
    std::lock_guard lock(mutex_);
    views_.clear();
    searches_.clear();
    events_.clear();
}

}  // namespace sdk
