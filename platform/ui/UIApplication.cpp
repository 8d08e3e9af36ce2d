#include "ui/UIApplication.h"

#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/SingletonResets.h"

namespace ui {

namespace {

// Tests drop the shared instance between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kResetRegistered =
    ns::SingletonResets::add("ui::UIApplication", [] { UIApplication::resetForTesting(); });

void post(const char* name, const UIApplication& application) {
    ns::NotificationCenter::defaultCenter().post(name, &application);
}

}  // namespace

UIApplication& UIApplication::sharedApplication() {
    static UIApplication application;
    return application;
}

void UIApplication::setApplicationState(UIApplicationState state) {
    const UIApplicationState from = state_;
    if (from == state) return;
    if (from == UIApplicationState::Active) post(UIApplicationWillResignActiveNotification, *this);
    if (state == UIApplicationState::Background) {
        state_ = state;
        post(UIApplicationDidEnterBackgroundNotification, *this);
        return;
    }
    if (from == UIApplicationState::Background) post(UIApplicationWillEnterForegroundNotification, *this);
    state_ = state;
    if (state == UIApplicationState::Active) post(UIApplicationDidBecomeActiveNotification, *this);
}

UIBackgroundTaskIdentifier UIApplication::beginBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    const UIBackgroundTaskIdentifier id = nextTask_++;
    tasks_.emplace(id, std::move(handler));
    return id;
}

void UIApplication::endBackgroundTask(UIBackgroundTaskIdentifier identifier) {
    std::lock_guard lock(mutex_);
    tasks_.erase(identifier);
}

std::size_t UIApplication::backgroundTaskCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

void UIApplication::expireBackgroundTasks() {
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, handler] : tasks_)
            if (handler) handlers.push_back(handler);
    }
    // Handlers end their own tasks; run them outside the lock.
    for (auto& handler : handlers) handler();
}

void UIApplication::resetForTesting() {
    UIApplication& application = sharedApplication();
    std::lock_guard lock(application.mutex_);
    application.state_ = UIApplicationState::Active;
    application.tasks_.clear();
}

}  // namespace ui
