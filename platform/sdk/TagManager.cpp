/*
 * Holds the installed tag-manager and attribution services and implements their recorders. Both
 * shared() accessors build a recorder lazily under one file-level mutex. The tag recorder keeps a
 * TagContainer for each openContainer call and tells the notifier through the main run loop. A
 * test then finds the container with container() and fires tags at the handlers registered on it.
 * The attribution recorder keeps its configuration and accepts event tokens only while started and
 * enabled.
 */
#include "sdk/TagManager.h"

#include "foundation/RunLoop.h"

namespace sdk {

namespace {
std::mutex gSharedTagManagerMutex;
std::shared_ptr<TagManager> gTagManager;
std::shared_ptr<Attribution> gAttribution;
}  // namespace

std::shared_ptr<TagManager> TagManager::shared() {
    std::lock_guard lock(gSharedTagManagerMutex);
    if (!gTagManager) gTagManager = std::make_shared<TagManagerRecorder>();
    return gTagManager;
}

void TagManager::setShared(std::shared_ptr<TagManager> service) {
    std::lock_guard lock(gSharedTagManagerMutex);
    gTagManager = std::move(service);
}

void TagContainer::registerFunctionCallTagHandler(std::weak_ptr<TagFunctionCallHandler> handler,
                                                  const std::string& tagName) {
    std::lock_guard lock(mutex_);
    handlers_[tagName] = std::move(handler);
}

bool TagContainer::fireFunctionCallTag(const std::string& tagName, const ns::Dictionary& parameters) {
    // The handler is promoted to a strong pointer inside the lock and run after the lock is
    // released. This keeps it alive for the call, and lets it register or fire tags on this
    // container without deadlocking on mutex_.
    std::shared_ptr<TagFunctionCallHandler> handler;
    {
        std::lock_guard lock(mutex_);
        auto it = handlers_.find(tagName);
        // An expired weak pointer yields null, which the caller sees as false, just like a tag
        // that was never registered.
        if (it != handlers_.end()) handler = it->second.lock();
    }
    if (!handler) return false;
    handler->execute(tagName, parameters);
    return true;
}

void TagManagerRecorder::setLogLevel(int level) {
    std::lock_guard lock(mutex_);
    logLevel_ = level;
}

int TagManagerRecorder::logLevel() const {
    std::lock_guard lock(mutex_);
    return logLevel_;
}

void TagManagerRecorder::openContainer(const std::string& containerId, TagOpenType, std::optional<double>,
                                       std::weak_ptr<TagContainerOpenerNotifier> notifier) {
    // The container is stored before the post, so container() already finds it when the notifier
    // runs. The open type and time-out play no part here.
    auto container = std::make_shared<TagContainer>(containerId);
    {
        std::lock_guard lock(mutex_);
        containers_.push_back(container);
    }
    // The lambda holds the container strongly and the notifier weakly. If the notifier is
    // destroyed before the main loop runs the task, nothing is told.
    ns::RunLoop::main().post([container, notifier = std::move(notifier)] {
        if (auto n = notifier.lock()) n->containerAvailable(container);
    });
}

std::shared_ptr<TagContainer> TagManagerRecorder::container(const std::string& containerId) const {
    std::lock_guard lock(mutex_);
    // Searching from the back returns the most recent of several containers opened with the same
    // id.
    for (auto it = containers_.rbegin(); it != containers_.rend(); ++it)
        if ((*it)->containerId() == containerId) return *it;
    return nullptr;
}

void TagManagerRecorder::push(const ns::Dictionary& record) {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

void TagManagerRecorder::dispatch() {
    std::lock_guard lock(mutex_);
    ++dispatches_;
}

std::vector<std::string> TagManagerRecorder::openedContainers() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> ids;
    for (const auto& c : containers_) ids.push_back(c->containerId());
    return ids;
}

std::vector<ns::Dictionary> TagManagerRecorder::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::size_t TagManagerRecorder::dispatchCount() const {
    std::lock_guard lock(mutex_);
    return dispatches_;
}

void TagManagerRecorder::clear() {
    std::lock_guard lock(mutex_);
    containers_.clear();
    records_.clear();
    dispatches_ = 0;
    logLevel_ = 0;
}

std::shared_ptr<Attribution> Attribution::shared() {
    std::lock_guard lock(gSharedTagManagerMutex);
    if (!gAttribution) gAttribution = std::make_shared<AttributionRecorder>();
    return gAttribution;
}

void Attribution::setShared(std::shared_ptr<Attribution> service) {
    std::lock_guard lock(gSharedTagManagerMutex);
    gAttribution = std::move(service);
}

// A bare token becomes an otherwise default configuration, so environment and log level take the
// AttributionConfig defaults.
void AttributionRecorder::start(const std::string& appToken) {
    AttributionConfig config;
    config.appToken = appToken;
    start(config);
}

void AttributionRecorder::start(const AttributionConfig& config) {
    std::lock_guard lock(mutex_);
    started_ = true;
    config_ = config;
}

void AttributionRecorder::trackEvent(const std::string& eventToken) {
    std::lock_guard lock(mutex_);
    if (started_ && enabled_) events_.push_back(eventToken);
}

AttributionConfig AttributionRecorder::config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

std::vector<std::string> AttributionRecorder::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void AttributionRecorder::setEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
}

bool AttributionRecorder::isEnabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

bool AttributionRecorder::started() const {
    std::lock_guard lock(mutex_);
    return started_;
}

std::string AttributionRecorder::appToken() const {
    std::lock_guard lock(mutex_);
    return config_.appToken;
}

}  // namespace sdk
