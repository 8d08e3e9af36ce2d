#include "sdk/Cast.h"

#include <mutex>

#include "foundation/NotificationCenter.h"
#include "foundation/SingletonResets.h"

namespace sdk {

namespace {

// Tests drop the shared instance between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kResetRegistered =
    ns::SingletonResets::add("sdk::CastContext", [] { CastContext::resetForTesting(); });

}  // namespace

namespace {
std::mutex gContextMutex;
std::shared_ptr<CastContext> gContext;
}  // namespace

std::optional<std::string> CastMediaMetadata::stringForKey(const std::string& key) const {
    auto it = strings_.find(key);
    if (it == strings_.end()) return std::nullopt;
    return it->second;
}

void CastRequest::complete() {
    if (finished_) return;
    finished_ = true;
    if (auto d = delegate()) d->requestDidComplete(*this);
}

void CastRequest::fail(const ns::Error& error) {
    if (finished_) return;
    finished_ = true;
    if (auto d = delegate()) d->requestDidFailWithError(*this, error);
}

void CastRequest::abort(int reason) {
    if (finished_) return;
    finished_ = true;
    if (auto d = delegate()) d->requestDidAbortWithReason(*this, reason);
}

CastRequestPtr RemoteMediaClient::newRequest() { return std::make_shared<CastRequest>(nextRequest_++); }

CastRequestPtr RemoteMediaClient::play() {
    ++plays_;
    return newRequest();
}

CastRequestPtr RemoteMediaClient::pause() {
    ++pauses_;
    return newRequest();
}

CastRequestPtr RemoteMediaClient::queueLoadItems(std::vector<CastMediaQueueItem> items, unsigned startIndex,
                                                 double playPosition, int repeatMode, ns::Value customData) {
    auto request = newRequest();
    // The receiver takes the queue at once and reports what it plays.
    CastMediaStatus status;
    status.queueRepeatMode = repeatMode == CastMediaRepeatModeUnchanged
                                 ? (mediaStatus_ ? mediaStatus_->queueRepeatMode : CastMediaRepeatModeOff)
                                 : repeatMode;
    if (startIndex < items.size()) status.contentID = items[startIndex].mediaInformation.contentID;
    status.startPosition = playPosition;
    loads_.push_back(QueueLoad{std::move(items), startIndex, playPosition, repeatMode, std::move(customData), request});
    mediaStatus_ = status;
    return request;
}

void CastSessionManager::addListener(std::weak_ptr<CastSessionManagerListener> listener) {
    listeners_.push_back(std::move(listener));
}

std::vector<std::shared_ptr<CastSessionManagerListener>> CastSessionManager::listeners() {
    std::vector<std::shared_ptr<CastSessionManagerListener>> alive;
    for (const auto& weak : listeners_)
        if (auto l = weak.lock()) alive.push_back(std::move(l));
    return alive;
}

void CastLoggerFilter::setLoggingLevel(int level, const std::vector<std::string>& classes) {
    for (const auto& name : classes) levels_[name] = level;
}

std::optional<int> CastLoggerFilter::loggingLevelForClass(const std::string& className) const {
    auto it = levels_.find(className);
    if (it == levels_.end()) return std::nullopt;
    return it->second;
}

CastLogger& CastLogger::sharedInstance() {
    static CastLogger logger;
    return logger;
}

void CastLogger::log(const std::string& className, int level, const std::string& message) {
    if (filter_) {
        if (auto min = filter_->loggingLevelForClass(className); min && level < *min) return;
    }
    if (auto d = delegate()) d->logMessage(message, level, className, "");
}

void CastLogger::reset() {
    filter_.reset();
    delegate_.reset();
}

void CastContext::setSharedInstanceWithOptions(const CastOptions& options) {
    std::lock_guard lock(gContextMutex);
    if (!gContext) gContext = std::make_shared<CastContext>(options);
}

std::shared_ptr<CastContext> CastContext::sharedInstance() {
    std::lock_guard lock(gContextMutex);
    return gContext;
}

void CastContext::resetForTesting() {
    {
        std::lock_guard lock(gContextMutex);
        gContext.reset();
    }
    CastLogger::sharedInstance().reset();
}

void CastContext::presentCastInstructionsViewControllerOnce() {
    ++instructionsRequests_;
    instructionsShown_ = true;
}

void CastContext::setCastState(int state) {
    if (state == castState_) return;
    castState_ = state;
    ns::NotificationCenter::defaultCenter().post(kCastStateDidChangeNotification, this);
}

std::shared_ptr<CastContext> ScriptedCastReceiver::context() {
    auto ctx = CastContext::sharedInstance();
    if (!ctx) {
        CastContext::setSharedInstanceWithOptions(CastOptions(CastDiscoveryCriteria("00000000")));
        ctx = CastContext::sharedInstance();
    }
    return ctx;
}

void ScriptedCastReceiver::appear() {
    auto ctx = context();
    if (ctx->castState() == CastStateNoDevicesAvailable) ctx->setCastState(CastStateNotConnected);
}

void ScriptedCastReceiver::disappear() {
    if (session_) disconnect();
    context()->setCastState(CastStateNoDevicesAvailable);
}

CastSessionPtr ScriptedCastReceiver::connect(bool withMediaClient) {
    auto ctx = context();
    if (session_) return session_;
    appear();
    auto& manager = ctx->sessionManager();
    session_ = std::make_shared<CastSession>(deviceName_, withMediaClient ? std::make_shared<RemoteMediaClient>() : nullptr);
    session_->setConnectionState(CastConnectionStateConnecting);
    manager.setCurrentSession(session_);
    ctx->setCastState(CastStateConnecting);
    for (auto& l : manager.listeners()) l->sessionManagerWillStartCastSession(manager, session_);
    session_->setConnectionState(CastConnectionStateConnected);
    ctx->setCastState(CastStateConnected);
    auto session = session_;
    for (auto& l : manager.listeners()) l->sessionManagerDidStartCastSession(manager, session);
    return session;
}

void ScriptedCastReceiver::disconnect(std::optional<ns::Error> error) {
    if (!session_) return;
    auto ctx = context();
    auto& manager = ctx->sessionManager();
    auto session = std::move(session_);
    session_.reset();
    for (auto& l : manager.listeners()) l->sessionManagerWillEndSession(manager, session);
    session->setConnectionState(CastConnectionStateDisconnected);
    manager.setCurrentSession(nullptr);
    ctx->setCastState(CastStateNotConnected);
    for (auto& l : manager.listeners()) l->sessionManagerDidEndSession(manager, session, error);
}

void ScriptedCastReceiver::failToConnect(const ns::Error& error) {
    auto ctx = context();
    appear();
    auto& manager = ctx->sessionManager();
    auto session = std::make_shared<CastSession>(deviceName_, nullptr);
    for (auto& l : manager.listeners()) l->sessionManagerWillStartCastSession(manager, session);
    ctx->setCastState(CastStateNotConnected);
    for (auto& l : manager.listeners()) l->sessionManagerDidFailToStartSession(manager, session, error);
}

std::shared_ptr<RemoteMediaClient> ScriptedCastReceiver::mediaClient() const {
    return session_ ? session_->remoteMediaClient() : nullptr;
}

}  // namespace sdk
