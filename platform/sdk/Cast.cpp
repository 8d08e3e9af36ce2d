/*
 * Models a cast SDK. A process-wide CastContext owns a session manager and a discovery manager,
 * and both report changes through updateCastState, which posts a notification only when the
 * derived state changes. RemoteMediaClient turns play, pause, stop and queue loads into numbered
 * requests on a CastMediaChannel. Each sent request is armed with a timeout and ends once, by a
 * status, a failure, the timeout or teardown. While loads are on their way, one command at a time
 * waits and is sent once no load remains. ScriptedCastReceiver stands for a device in tests: it
 * drives the session manager's will/did steps directly and answers requests synchronously on its
 * own channel.
 */
#include "sdk/Cast.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SingletonResets.h"
#include "foundation/TerminalText.h"
#include "sdk/CastChannelSession.h"

namespace sdk {

namespace {

// Tests drop the shared instance between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kCastContextResetRegistered =
    ns::SingletonResets::add("sdk::CastContext", [] { CastContext::resetForTesting(); });

// Guards gCastContext, which stays null until setSharedInstanceWithOptions runs and again after
// resetForTesting.
std::mutex gCastContextMutex;
std::shared_ptr<CastContext> gCastContext;

// Takes a snapshot of the live listeners, so a callback that adds listeners does not disturb the
// iteration. Expired entries are skipped here, not removed.
template <class Listener>
std::vector<std::shared_ptr<Listener>> aliveListeners(const std::vector<std::weak_ptr<Listener>>& weak) {
    std::vector<std::shared_ptr<Listener>> alive;
    for (const auto& w : weak)
        if (auto l = w.lock()) alive.push_back(std::move(l));
    return alive;
}

ns::Error castError(long code, const std::string& message) { return ns::Error(kCastErrorDomain, code, message); }

// Adds a listener, forgetting those that went away (dialogs come and go).
template <class Listener>
void addCastListener(std::vector<std::weak_ptr<Listener>>& listeners, std::weak_ptr<Listener> listener) {
    // Expired entries are pruned on each add. Duplicates are not checked, so a listener added
    // twice hears every event twice.
    std::erase_if(listeners, [](const std::weak_ptr<Listener>& l) { return l.expired(); });
    listeners.push_back(std::move(listener));
}

}  // namespace

// --- metadata and requests -----------------------------------------------------

void CastRequest::complete() {
    // The request ends once: after a timeout has failed it, a late complete, fail or abort is
    // ignored.
    if (finished_) return;
    finished_ = true;
    // The request counts as finished even when no delegate is left to hear of it.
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

// --- the remote media client ---------------------------------------------------

RemoteMediaClient::RemoteMediaClient(std::weak_ptr<CastMediaChannel> channel) : channel_(std::move(channel)) {}

// Cancels each outstanding timeout so none fires after the client is gone.
RemoteMediaClient::~RemoteMediaClient() {
    for (auto& [id, pending] : pending_)
        if (pending.timer) ns::RunLoop::main().cancelTimer(pending.timer);
}

CastRequestPtr RemoteMediaClient::track() {
    auto channel = channel_.lock();
    // Takes IDs from the channel when one is alive, so they follow its numbering; otherwise it
    // uses a local counter.
    const std::int64_t id = channel ? channel->nextRequestID() : nextRequest_++;
    return std::make_shared<CastRequest>(id);
}

void RemoteMediaClient::arm(const CastRequestPtr& request) {
    const std::int64_t requestID = request->requestID();
    // operator[] creates the entry. Arming the same ID again cancels its earlier timer first.
    auto& pending = pending_[requestID];
    pending.request = request;
    if (pending.timer) ns::RunLoop::main().cancelTimer(pending.timer);
    std::weak_ptr<RemoteMediaClient> weak = weak_from_this();
    // A one-shot timer, with interval 0, at now plus kRequestTimeout. It clears the entry's timer
    // before calling finish, so finish does not cancel the timer that is already firing.
    pending.timer = ns::RunLoop::main().scheduleTimer(
        ns::Clock::current().monotonic() + kRequestTimeout, 0, [weak, requestID] {
            if (auto self = weak.lock()) {
                if (auto found = self->pending_.find(requestID); found != self->pending_.end()) found->second.timer = 0;
                self->finish(requestID,
                             castError(CastErrorCodeTimeout, "the receiver did not answer the request in time"));
            }
        });
}

// The single exit for sent requests. An ID with no entry is ignored, so an answer that arrives
// after the timeout has no effect.
void RemoteMediaClient::finish(std::int64_t requestID, const std::optional<ns::Error>& error) {
    auto it = pending_.find(requestID);
    if (it == pending_.end()) return;
    auto request = it->second.request;
    if (it->second.timer) ns::RunLoop::main().cancelTimer(it->second.timer);
    // The entry is erased before the request's delegate runs, so a delegate that issues new
    // commands sees pending_ without it.
    pending_.erase(it);
    // Runs before the delegate hears the outcome, so a command held for this load may already be
    // on its way by then.
    loadEnded(requestID, error.has_value());
    if (error)
        request->fail(*error);
    else
        request->complete();
}

void RemoteMediaClient::loadEnded(std::int64_t requestID, bool failed) {
    // Example: loads_ is [A, B]. A ends, so it is erased and B still decides. If B then succeeds,
    // the list clears and the held command is released. If B fails while A is still there,
    // pop_back leaves [A] and the command keeps waiting.
    auto it = std::find_if(loads_.begin(), loads_.end(), [&](const LoadOnItsWay& l) { return l.requestID == requestID; });
    if (it == loads_.end()) return;
    if (std::next(it) != loads_.end())
        loads_.erase(it);  // an earlier load: the newest one decides
    else if (!failed)
        loads_.clear();  // the newest load's media is there
    else
        loads_.pop_back();  // the receiver plays what a load before it brings, or what it played
    // Nothing left to wait for: what waited goes to the media session the
    // last status names.
    if (loads_.empty()) releaseWaiting();
}

void RemoteMediaClient::releaseWaiting() {
    // exchange clears waiting_ before sending, because a scripted receiver answers inside the send
    // and may re-enter here. A waiter already finished is dropped.
    if (auto waiting = std::exchange(waiting_, std::nullopt); waiting && !waiting->request->isFinished())
        sendCommand(waiting->command, waiting->request);
}

void RemoteMediaClient::failSoon(const CastRequestPtr& request, const ns::Error& error) {
    // The request lives until it failed: its asker may hold it no longer,
    // and its delegate is to hear of it.
    std::weak_ptr<RemoteMediaClient> weak = weak_from_this();
    // Posting makes the failure arrive after the caller has the request. Capturing request by
    // value keeps it alive until then. If the client is gone, no failure is delivered.
    ns::RunLoop::main().post([weak, request, error] {
        auto self = weak.lock();
        if (!self) return;
        // If the request was armed meanwhile, finish also cancels its timer and updates the load
        // bookkeeping.
        if (self->pending_.count(request->requestID()))
            self->finish(request->requestID(), error);
        else
            request->fail(error);  // never sent
    });
}

CastRequestPtr RemoteMediaClient::play() { return command(Command::Play); }

CastRequestPtr RemoteMediaClient::pause() { return command(Command::Pause); }

CastRequestPtr RemoteMediaClient::stop() { return command(Command::Stop); }

// While a load is on its way, only the newest command is held. Example: with load L pending,
// play() then pause() makes play fail as cancelled, and pause is sent when L ends.
CastRequestPtr RemoteMediaClient::command(Command command) {
    auto request = track();
    if (!loads_.empty() && channel_.lock()) {
        if (waiting_)
            failSoon(waiting_->request, castError(CastErrorCodeCancelled, "a later play, pause or stop replaced it"));
        waiting_ = Waiting{command, request};
        return request;
    }
    sendCommand(command, request);
    return request;
}

void RemoteMediaClient::sendCommand(Command command, const CastRequestPtr& request) {
    auto channel = channel_.lock();
    // A media session ID of 0 is treated as no media session.
    if (!channel || !mediaStatus_ || mediaStatus_->mediaSessionID == 0) {
        failSoon(request, castError(CastErrorCodeNoMediaSession, "nothing is loaded on the receiver"));
        return;
    }
    // Armed first: a scripted receiver answers within the send.
    arm(request);
    const std::int64_t session = mediaStatus_->mediaSessionID;
    switch (command) {
    case Command::Play: channel->sendPlay(session, request->requestID()); break;
    case Command::Pause: channel->sendPause(session, request->requestID()); break;
    case Command::Stop: channel->sendStop(session, request->requestID()); break;
    }
}

// Rejects an empty queue or an out-of-range start, for example startIndex 3 with three items.
CastRequestPtr RemoteMediaClient::queueLoadItems(std::vector<CastMediaQueueItem> items, unsigned startIndex,
                                                 double playPosition, int repeatMode, ns::Value customData) {
    auto request = track();
    auto channel = channel_.lock();
    if (!channel) {
        failSoon(request, castError(CastErrorCodeInvalidState, "the session has no media channel"));
        return request;
    }
    if (items.empty() || startIndex >= items.size()) {
        failSoon(request, castError(CastErrorCodeInvalidRequest, "the queue has no item at the start index"));
        return request;
    }
    // The load plays what it brings: a play or pause asked before it would
    // act on media the listener has left.
    if (auto waiting = std::exchange(waiting_, std::nullopt))
        failSoon(waiting->request, castError(CastErrorCodeCancelled, "a later load replaced it"));
    // Set first: a scripted receiver answers within the send.
    arm(request);
    // The content ID and the session ID before the load let didReceiveMediaStatus recognise this
    // load's media when it is reported before the load's own answer.
    loads_.push_back(LoadOnItsWay{request->requestID(), items[startIndex].mediaInformation.contentID,
                                  mediaStatus_ ? mediaStatus_->mediaSessionID : 0});
    channel->sendQueueLoad(CastQueueLoad{std::move(items), startIndex, playPosition, repeatMode, std::move(customData)},
                           request->requestID());
    return request;
}

void RemoteMediaClient::addListener(std::weak_ptr<RemoteMediaClientListener> listener) {
    addCastListener(listeners_, std::move(listener));
}

void RemoteMediaClient::didReceiveMediaStatus(std::optional<CastMediaStatus> status, std::int64_t requestID) {
    // Receivers name the media only when it changed.
    if (status && !status->mediaInformation && mediaStatus_ && mediaStatus_->mediaSessionID == status->mediaSessionID) {
        status->mediaInformation = mediaStatus_->mediaInformation;
        status->contentID = mediaStatus_->contentID;
    }
    if (status) {
        // receivedAt anchors approximateStreamPosition's extrapolation.
        status->requestID = requestID;
        status->receivedAt = ns::Clock::current().monotonic();
    }
    // A null status forgets the media, so later commands fail with NoMediaSession.
    mediaStatus_ = std::move(status);
    // Only a request on its way can be answered: a number that names none
    // (or one still held) makes the status one of those every sender gets.
    if (requestID != 0 && pending_.count(requestID)) {
        finish(requestID, std::nullopt);
    } else if (loads_.size() == 1 && mediaStatus_ && mediaStatus_->mediaSessionID != 0 &&
               mediaStatus_->mediaSessionID != loads_.front().sessionBefore &&
               mediaStatus_->contentID == loads_.front().contentID) {
        // The load's own media in a new media session, reported before its
        // answer (as receivers tell every sender first): what waited for it
        // goes to it. The load itself still ends with its own answer. With
        // an earlier load unanswered, the session may be that one's.
        loads_.clear();
        releaseWaiting();
    }
    // A copy, so every listener sees this status even if an earlier listener's command replaces
    // mediaStatus_.
    const auto current = mediaStatus_;
    for (auto& l : aliveListeners(listeners_)) l->remoteMediaClientDidUpdateMediaStatus(*this, current);
}

// Example: streamPosition 10 and rate 1.0, playing, 2.5 s after receipt gives 12.5; paused gives
// 10. A negative elapsed time is clamped to 0.
double RemoteMediaClient::approximateStreamPosition() const {
    if (!mediaStatus_) return 0;
    const bool moves = mediaStatus_->playerState == CastMediaPlayerStatePlaying;
    const double since = std::max(0.0, ns::Clock::current().monotonic() - mediaStatus_->receivedAt);
    return mediaStatus_->streamPosition + (moves ? since * mediaStatus_->playbackRate : 0);
}

void RemoteMediaClient::didFailRequest(std::int64_t requestID, const ns::Error& error) { finish(requestID, error); }

void RemoteMediaClient::failAllRequests(const ns::Error& error) {
    // What waits is never sent now; it fails with the rest.
    loads_.clear();
    // The waiter fails synchronously here, not through failSoon.
    if (auto waiting = std::exchange(waiting_, std::nullopt)) waiting->request->fail(error);
    std::vector<std::int64_t> ids;
    // IDs are collected first because finish erases from pending_.
    for (const auto& [id, pending] : pending_) ids.push_back(id);
    for (auto id : ids) finish(id, error);
}

// --- sessions ------------------------------------------------------------------

CastSession::CastSession(CastDevice device, std::shared_ptr<RemoteMediaClient> client)
    : device_(std::move(device)), client_(std::move(client)) {}

CastSessionManager::CastSessionManager(CastContext& context) : context_(context) {}

// The channel was built with a reference to this manager, so it is abandoned before the manager
// goes.
CastSessionManager::~CastSessionManager() {
    if (channel_) channel_->abandon();
}

void CastSessionManager::addListener(std::weak_ptr<CastSessionManagerListener> listener) {
    addCastListener(listeners_, std::move(listener));
}

std::vector<std::shared_ptr<CastSessionManagerListener>> CastSessionManager::listeners() {
    return aliveListeners(listeners_);
}

bool CastSessionManager::hasConnectedCastSession() const {
    return current_ && current_->connectionState() == CastConnectionStateConnected;
}

int CastSessionManager::connectionState() const {
    return current_ ? current_->connectionState() : int(CastConnectionStateDisconnected);
}

// Allows one session at a time. current_ is set later, by sessionWillStart, when the channel
// reports it.
bool CastSessionManager::startSessionWithDevice(const CastDevice& device) {
    if (current_) return false;
    auto session = std::make_shared<CastSession>(device, nullptr);
    channel_ = std::make_shared<CastChannelSession>(*this, session, context_.options().discoveryCriteria.applicationID);
    channel_->start();
    return true;
}

bool CastSessionManager::endSessionAndStopCasting(bool stopCasting) {
    if (!current_) return false;
    if (channel_) {
        // A local copy, because end may reach sessionDidEnd, which resets channel_.
        auto channel = channel_;
        channel->end(stopCasting);
    } else if (scriptedEnd_) {
        scriptedEnd_(stopCasting);
    }
    return true;
}

void CastSessionManager::sessionWillStart(const CastSessionPtr& session) {
    // current_ is set before the listeners run, so they already see the connecting session.
    current_ = session;
    session->setConnectionState(CastConnectionStateConnecting);
    ns::Log::info("cast", "connecting to " + ns::quotedInLog(session->deviceName()));
    for (auto& l : listeners()) l->sessionManagerWillStartCastSession(*this, session);
    context_.updateCastState();
}

void CastSessionManager::sessionDidStart(const CastSessionPtr& session) {
    session->setConnectionState(CastConnectionStateConnected);
    ns::Log::info("cast", "casting to " + ns::quotedInLog(session->deviceName()));
    context_.updateCastState();
    for (auto& l : listeners()) l->sessionManagerDidStartCastSession(*this, session);
}

void CastSessionManager::sessionDidFailToStart(const CastSessionPtr& session, const ns::Error& error) {
    session->setConnectionState(CastConnectionStateDisconnected);
    // Another session that is current is left in place.
    if (current_ == session) current_.reset();
    channel_.reset();
    ns::Log::warning(
        "cast", "could not cast to " + ns::quotedInLog(session->deviceName()) + ": " + error.localizedDescription());
    context_.updateCastState();
    for (auto& l : listeners()) l->sessionManagerDidFailToStartSession(*this, session, error);
}

void CastSessionManager::sessionWillEnd(const CastSessionPtr& session) {
    session->setConnectionState(CastConnectionStateDisconnecting);
    for (auto& l : listeners()) l->sessionManagerWillEndSession(*this, session);
}

void CastSessionManager::sessionDidEnd(const CastSessionPtr& session, const std::optional<ns::Error>& error) {
    session->setConnectionState(CastConnectionStateDisconnected);
    if (current_ == session) current_.reset();
    channel_.reset();
    if (error)
        ns::Log::warning("cast", "casting to " + ns::quotedInLog(session->deviceName()) +
                                     " ended: " + error->localizedDescription());
    else
        ns::Log::info("cast", "stopped casting to " + ns::quotedInLog(session->deviceName()));
    context_.updateCastState();
    for (auto& l : listeners()) l->sessionManagerDidEndSession(*this, session, error);
}

// --- discovery -----------------------------------------------------------------

CastDiscoveryManager::CastDiscoveryManager(std::function<void()> changed) : changed_(std::move(changed)) {}

CastDiscoveryManager::~CastDiscoveryManager() = default;

// The first entry with this ID wins; a configured receiver and a discovered one can share an ID.
std::optional<CastDevice> CastDiscoveryManager::deviceWithUniqueID(const std::string& deviceID) const {
    for (const auto& d : devices_)
        if (d.deviceID == deviceID) return d;
    return std::nullopt;
}

void CastDiscoveryManager::addListener(std::weak_ptr<CastDiscoveryManagerListener> listener) {
    addCastListener(listeners_, std::move(listener));
}

void CastDiscoveryManager::deviceFound(CastDevice device) {
    // A receiver the settings name and one found on the network never
    // stand for each other.
    auto it = std::find_if(devices_.begin(), devices_.end(), [&](const CastDevice& d) {
        return d.deviceID == device.deviceID && d.configured == device.configured;
    });
    if (it != devices_.end()) {
        // An unchanged device triggers no publish.
        if (*it == device) return;
        *it = std::move(device);
    } else {
        devices_.push_back(std::move(device));
    }
    publish();
}

void CastDiscoveryManager::deviceLost(const std::string& deviceID) {
    // Only discovered entries are removed; receivers named in settings stay listed.
    auto it = std::find_if(devices_.begin(), devices_.end(),
                           [&](const CastDevice& d) { return d.deviceID == deviceID && !d.configured; });
    if (it == devices_.end()) return;
    devices_.erase(it);
    publish();
}

void CastDiscoveryManager::publish() {
    // The sort is stable, so equal names keep their discovery order. The changed_ callback, which
    // is the context's updateCastState, runs before the listeners.
    std::stable_sort(devices_.begin(), devices_.end(), [](const CastDevice& a, const CastDevice& b) {
        return a.friendlyName < b.friendlyName;
    });
    if (changed_) changed_();
    for (auto& l : aliveListeners(listeners_)) l->didUpdateDeviceList();
}

// startDiscovery and stopDiscovery live with the network browser
// (CastDiscovery.cpp).

// --- logging -------------------------------------------------------------------

void CastLoggerFilter::setLoggingLevel(int level, const std::vector<std::string>& classes) {
    // Later calls override a class's level; classes not named keep theirs.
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
        // A message is dropped only when a filter names the class and the level is below its
        // minimum.
        if (auto min = filter_->loggingLevelForClass(className); min && level < *min) return;
    }
    if (auto d = delegate()) d->logMessage(message, level, className, "");
}

void CastLogger::reset() {
    filter_.reset();
    delegate_.reset();
}

// --- the context ---------------------------------------------------------------

CastContext::CastContext(CastOptions options)
    : options_(std::move(options)), sessionManager_(*this), discoveryManager_([this] { updateCastState(); }) {}

CastContext::~CastContext() = default;

void CastContext::setSharedInstanceWithOptions(const CastOptions& options) {
    std::shared_ptr<CastContext> made;
    {
        std::lock_guard lock(gCastContextMutex);
        // The first call wins; later calls are ignored, even with other options. Discovery starts
        // after the lock is released.
        if (gCastContext) return;
        gCastContext = made = std::make_shared<CastContext>(options);
    }
    made->discoveryManager().startDiscovery();
}

std::shared_ptr<CastContext> CastContext::sharedInstance() {
    std::lock_guard lock(gCastContextMutex);
    return gCastContext;
}

void CastContext::resetForTesting() {
    std::shared_ptr<CastContext> old;
    {
        std::lock_guard lock(gCastContextMutex);
        // Moved out under the lock and destroyed outside it, so the context's teardown runs
        // without the mutex held.
        old = std::move(gCastContext);
    }
    old.reset();
    CastLogger::sharedInstance().reset();
    // The connections the context closed end their threads within their
    // own steps' bounds; two minutes is for a loaded machine.
    constexpr double kClosedThreadsWait = 120;
    // A timeout is only logged; the reset still completes.
    if (!CastConnection::waitForClosedThreadsForTesting(kClosedThreadsWait))
        ns::Log::error("cast", "a closed connection's thread still runs");
}

void CastContext::presentCastInstructionsViewControllerOnce() {
    ++instructionsRequests_;
    instructionsShown_ = true;
}

void CastContext::updateCastState() {
    // Connected and connecting come from the session manager. Otherwise the state depends on
    // whether any device is listed.
    int state = CastStateNoDevicesAvailable;
    switch (sessionManager_.connectionState()) {
    case CastConnectionStateConnected: state = CastStateConnected; break;
    case CastConnectionStateConnecting: state = CastStateConnecting; break;
    default: state = discoveryManager_.deviceCount() > 0 ? CastStateNotConnected : CastStateNoDevicesAvailable;
    }
    if (state == castState_) return;
    castState_ = state;
    ns::NotificationCenter::defaultCenter().post(kCastStateDidChangeNotification, this);
}

// --- the scripted receiver -----------------------------------------------------

class ScriptedCastReceiver::Channel : public CastMediaChannel {
public:
    // IDs start at 1, because a request ID of 0 means the status answers no request.
    std::int64_t nextRequestID() override { return nextID++; }
    void sendQueueLoad(const CastQueueLoad& load, std::int64_t requestID) override {
        SentLoad sent;
        // Copies the load's fields into the SentLoad base, then adds the request ID.
        static_cast<CastQueueLoad&>(sent) = load;
        sent.requestID = requestID;
        loads.push_back(sent);
        if (!answers) return;
        // The receiver takes the queue at once and reports what it plays.
        CastMediaStatus status;
        status.mediaSessionID = 1;
        status.playerState = CastMediaPlayerStatePlaying;
        // Unchanged keeps the client's current repeat mode, or Off when no status is known yet.
        status.queueRepeatMode = load.repeatMode == CastMediaRepeatModeUnchanged
                                     ? (client && client->mediaStatus() ? client->mediaStatus()->queueRepeatMode
                                                                        : int(CastMediaRepeatModeOff))
                                     : load.repeatMode;
        const auto& media = load.items[load.startIndex].mediaInformation;
        status.contentID = media.contentID;
        status.mediaInformation = media;
        status.streamPosition = load.playPosition;
        // Answers inside sendQueueLoad, which is why the client arms the request before sending.
        if (client) client->didReceiveMediaStatus(status, requestID);
    }
    void sendPlay(std::int64_t, std::int64_t requestID) override {
        ++plays;
        answer(CastMediaPlayerStatePlaying, requestID);
    }
    void sendPause(std::int64_t, std::int64_t requestID) override {
        ++pauses;
        answer(CastMediaPlayerStatePaused, requestID);
    }
    void sendStop(std::int64_t, std::int64_t requestID) override {
        answer(CastMediaPlayerStateIdle, requestID, CastMediaPlayerIdleReasonCancelled);
    }
    void answer(int playerState, std::int64_t requestID, int idleReason = CastMediaPlayerIdleReasonNone) {
        // Without a known status, or with answers turned off, the request waits for its timeout.
        if (!answers || !client || !client->mediaStatus()) return;
        auto status = *client->mediaStatus();
        status.playerState = playerState;
        status.idleReason = idleReason;
        client->didReceiveMediaStatus(status, requestID);
    }

    RemoteMediaClient* client = nullptr;
    std::int64_t nextID = 1;
    std::vector<SentLoad> loads;
    int plays = 0;
    int pauses = 0;
    bool answers = true;
};

// The device ID comes from the name, so two receivers with the same name share an ID.
ScriptedCastReceiver::ScriptedCastReceiver(std::string deviceName) : channel_(std::make_shared<Channel>()) {
    device_.friendlyName = std::move(deviceName);
    device_.deviceID = "scripted-" + device_.friendlyName;
    device_.host = "127.0.0.1";
}

ScriptedCastReceiver::~ScriptedCastReceiver() {
    // The manager must not call back into a receiver that is gone.
    if (auto ctx = CastContext::sharedInstance(); ctx && session_) ctx->sessionManager().setScriptedEnd(nullptr);
}

std::shared_ptr<CastContext> ScriptedCastReceiver::context() {
    auto ctx = CastContext::sharedInstance();
    if (!ctx) {
        // Creates the shared context on first use, which also starts discovery.
        CastContext::setSharedInstanceWithOptions(CastOptions(CastDiscoveryCriteria("00000000")));
        ctx = CastContext::sharedInstance();
    }
    return ctx;
}

void ScriptedCastReceiver::appear() { context()->discoveryManager().deviceFound(device_); }

void ScriptedCastReceiver::disappear() {
    if (session_) disconnect();
    context()->discoveryManager().deviceLost(device_.deviceID);
}

CastSessionPtr ScriptedCastReceiver::connect(bool withMediaClient) {
    auto ctx = context();
    // Returns the existing session. It returns null if the manager already has another session.
    if (session_) return session_;
    appear();
    auto& manager = ctx->sessionManager();
    if (manager.currentSession()) return nullptr;
    session_ = std::make_shared<CastSession>(device_, nullptr);
    channel_->client = nullptr;
    if (withMediaClient) {
        auto client = std::make_shared<RemoteMediaClient>(channel_);
        // The channel keeps a raw pointer, which disconnect clears.
        channel_->client = client.get();
        session_->setRemoteMediaClient(client);
    }
    // The manager's end path calls back here; the destructor clears the hook so it never reaches a
    // destroyed receiver.
    manager.setScriptedEnd([this](bool) { disconnect(); });
    manager.sessionWillStart(session_);
    // A local copy, because a listener in sessionDidStart may disconnect and reset session_.
    auto session = session_;
    manager.sessionDidStart(session);
    return session;
}

void ScriptedCastReceiver::disconnect(std::optional<ns::Error> error) {
    if (!session_) return;
    auto& manager = context()->sessionManager();
    // Moved out first, so a re-entrant disconnect returns early.
    auto session = std::move(session_);
    session_.reset();
    manager.setScriptedEnd(nullptr);
    manager.sessionWillEnd(session);
    // Requests fail before the sessionDidEnd listeners run.
    if (auto client = session->remoteMediaClient())
        client->failAllRequests(castError(CastErrorCodeCancelled, "the session ended"));
    channel_->client = nullptr;
    manager.sessionDidEnd(session, error);
}

void ScriptedCastReceiver::failToConnect(const ns::Error& error) {
    auto ctx = context();
    appear();
    auto& manager = ctx->sessionManager();
    if (manager.currentSession()) return;
    // This session never becomes lasting: sessionDidFailToStart clears it from current_.
    auto session = std::make_shared<CastSession>(device_, nullptr);
    manager.sessionWillStart(session);
    manager.sessionDidFailToStart(session, error);
}

std::shared_ptr<RemoteMediaClient> ScriptedCastReceiver::mediaClient() const {
    return session_ ? session_->remoteMediaClient() : nullptr;
}

const std::vector<ScriptedCastReceiver::SentLoad>& ScriptedCastReceiver::loads() const { return channel_->loads; }
int ScriptedCastReceiver::playCount() const { return channel_->plays; }
int ScriptedCastReceiver::pauseCount() const { return channel_->pauses; }
void ScriptedCastReceiver::setAnswersRequests(bool answers) { channel_->answers = answers; }

}  // namespace sdk
