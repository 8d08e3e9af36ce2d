#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/URL.h"
#include "foundation/Value.h"

// The cast sender framework as the application uses it: a shared context
// with a session manager, sessions with a remote media client that loads
// queues of media items onto a receiver application, request delegates, a
// filtered logger and a cast-state notification. There is no receiver on
// this machine: ScriptedCastReceiver plays one (devices appear, sessions
// connect and end, requests complete or fail) and records what it was sent.
// Main thread only, as the framework's own callbacks are.
namespace sdk {

// Posted on the default centre (sender: the context) when castState changes.
inline constexpr const char* kCastStateDidChangeNotification = "CastStateDidChangeNotification";
// The metadata key of the title.
inline constexpr const char* kCastMetadataKeyTitle = "com.cast.metadata.TITLE";

enum CastState : int {
    CastStateNoDevicesAvailable = 0,
    CastStateNotConnected = 1,
    CastStateConnecting = 2,
    CastStateConnected = 3,
};

enum CastConnectionState : int {
    CastConnectionStateDisconnected = 0,
    CastConnectionStateConnecting = 1,
    CastConnectionStateConnected = 2,
    CastConnectionStateDisconnecting = 3,
};

enum CastMediaStreamType : int { CastMediaStreamTypeNone = 0, CastMediaStreamTypeBuffered = 1, CastMediaStreamTypeLive = 2 };

enum CastMediaRepeatMode : int {
    CastMediaRepeatModeUnchanged = 0,
    CastMediaRepeatModeOff = 1,
    CastMediaRepeatModeSingle = 2,
    CastMediaRepeatModeAll = 3,
    CastMediaRepeatModeAllAndShuffle = 4,
};

enum CastMediaMetadataType : int {
    CastMediaMetadataTypeGeneric = 0,
    CastMediaMetadataTypeMovie = 1,
    CastMediaMetadataTypeTVShow = 2,
    CastMediaMetadataTypeMusicTrack = 3,
    CastMediaMetadataTypePhoto = 4,
};

struct CastDiscoveryCriteria {
    explicit CastDiscoveryCriteria(std::string applicationID) : applicationID(std::move(applicationID)) {}
    std::string applicationID;
};

struct CastOptions {
    explicit CastOptions(CastDiscoveryCriteria criteria) : discoveryCriteria(std::move(criteria)) {}
    CastDiscoveryCriteria discoveryCriteria;
};

struct CastImage {
    CastImage(ns::URL url, int width, int height) : url(std::move(url)), width(width), height(height) {}
    ns::URL url;
    int width = 0;
    int height = 0;
};

class CastMediaMetadata {
public:
    explicit CastMediaMetadata(int metadataType) : type_(metadataType) {}
    int metadataType() const { return type_; }
    void setString(const std::string& value, const std::string& key) { strings_[key] = value; }
    std::optional<std::string> stringForKey(const std::string& key) const;
    void addImage(CastImage image) { images_.push_back(std::move(image)); }
    const std::vector<CastImage>& images() const { return images_; }

private:
    int type_;
    std::map<std::string, std::string> strings_;
    std::vector<CastImage> images_;
};

struct CastMediaInformation {
    std::string contentID;
    int streamType = CastMediaStreamTypeNone;
    std::string contentType;
    std::optional<CastMediaMetadata> metadata;
    double streamDuration = 0;
    // Media tracks and a text track style are not used by the application.
    ns::Value customData;
};

struct CastMediaQueueItem {
    CastMediaInformation mediaInformation;
    bool autoplay = false;
};

class CastMediaQueueItemBuilder {
public:
    void setMediaInformation(CastMediaInformation info) { item_.mediaInformation = std::move(info); }
    void setAutoplay(bool autoplay) { item_.autoplay = autoplay; }
    CastMediaQueueItem build() const { return item_; }

private:
    CastMediaQueueItem item_;
};

struct CastMediaStatus {
    int queueRepeatMode = CastMediaRepeatModeOff;
    // What the receiver plays: the content identifier and the position it
    // started at.
    std::string contentID;
    double startPosition = 0;
};

class CastRequest;

class CastRequestDelegate {
public:
    virtual ~CastRequestDelegate() = default;
    virtual void requestDidComplete(CastRequest&) {}
    virtual void requestDidFailWithError(CastRequest&, const ns::Error&) {}
    virtual void requestDidAbortWithReason(CastRequest&, int /*reason*/) {}
};

// One request to the receiver. It ends once: completed, failed or aborted
// (by the receiver script).
class CastRequest {
public:
    explicit CastRequest(std::int64_t requestID) : requestID_(requestID) {}
    std::int64_t requestID() const { return requestID_; }
    void setDelegate(std::weak_ptr<CastRequestDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<CastRequestDelegate> delegate() const { return delegate_.lock(); }
    bool isFinished() const { return finished_; }

    // Receiver side.
    void complete();
    void fail(const ns::Error& error);
    void abort(int reason);

private:
    std::int64_t requestID_;
    std::weak_ptr<CastRequestDelegate> delegate_;
    bool finished_ = false;
};

using CastRequestPtr = std::shared_ptr<CastRequest>;

// The media channel of a connected session.
class RemoteMediaClient {
public:
    struct QueueLoad {
        std::vector<CastMediaQueueItem> items;
        unsigned startIndex = 0;
        double playPosition = 0;
        int repeatMode = CastMediaRepeatModeUnchanged;
        ns::Value customData;
        CastRequestPtr request;
    };

    CastRequestPtr play();
    CastRequestPtr pause();
    // Absent until the receiver reported one (after the first load).
    const std::optional<CastMediaStatus>& mediaStatus() const { return mediaStatus_; }
    CastRequestPtr queueLoadItems(std::vector<CastMediaQueueItem> items, unsigned startIndex, double playPosition,
                                  int repeatMode, ns::Value customData);

    // Receiver side: what was sent, in order.
    const std::vector<QueueLoad>& loads() const { return loads_; }
    int playCount() const { return plays_; }
    int pauseCount() const { return pauses_; }
    void setMediaStatus(std::optional<CastMediaStatus> status) { mediaStatus_ = std::move(status); }

private:
    CastRequestPtr newRequest();
    std::vector<QueueLoad> loads_;
    std::optional<CastMediaStatus> mediaStatus_;
    int plays_ = 0;
    int pauses_ = 0;
    std::int64_t nextRequest_ = 1;
};

class CastSession {
public:
    CastSession(std::string deviceName, std::shared_ptr<RemoteMediaClient> client)
        : deviceName_(std::move(deviceName)), client_(std::move(client)) {}
    const std::string& deviceName() const { return deviceName_; }
    int connectionState() const { return state_; }
    // Null for a session that has no media channel.
    const std::shared_ptr<RemoteMediaClient>& remoteMediaClient() const { return client_; }

    void setConnectionState(int state) { state_ = state; }

private:
    std::string deviceName_;
    std::shared_ptr<RemoteMediaClient> client_;
    int state_ = CastConnectionStateDisconnected;
};

using CastSessionPtr = std::shared_ptr<CastSession>;
class CastSessionManager;

// Callbacks of the session manager; every one has an empty default.
class CastSessionManagerListener {
public:
    virtual ~CastSessionManagerListener() = default;
    virtual void sessionManagerWillStartCastSession(CastSessionManager&, const CastSessionPtr&) {}
    virtual void sessionManagerDidStartCastSession(CastSessionManager&, const CastSessionPtr&) {}
    virtual void sessionManagerWillEndSession(CastSessionManager&, const CastSessionPtr&) {}
    virtual void sessionManagerDidEndSession(CastSessionManager&, const CastSessionPtr&,
                                             const std::optional<ns::Error>&) {}
    virtual void sessionManagerDidFailToStartSession(CastSessionManager&, const CastSessionPtr&, const ns::Error&) {}
    virtual void sessionManagerDidSuspendSession(CastSessionManager&, const CastSessionPtr&, int /*reason*/) {}
    virtual void sessionManagerDidResumeSession(CastSessionManager&, const CastSessionPtr&) {}
};

class CastSessionManager {
public:
    // Listeners are not owned; a listener that went away is skipped.
    void addListener(std::weak_ptr<CastSessionManagerListener> listener);
    // The connected (or connecting) session; null without one.
    const CastSessionPtr& currentSession() const { return current_; }

    // Receiver side.
    void setCurrentSession(CastSessionPtr session) { current_ = std::move(session); }
    std::vector<std::shared_ptr<CastSessionManagerListener>> listeners();

private:
    std::vector<std::weak_ptr<CastSessionManagerListener>> listeners_;
    CastSessionPtr current_;
};

class CastLoggerDelegate {
public:
    virtual ~CastLoggerDelegate() = default;
    virtual void logMessage(const std::string& message, int level, const std::string& function,
                            const std::string& location) = 0;
};

// Which classes log from which level on.
class CastLoggerFilter {
public:
    void setLoggingLevel(int level, const std::vector<std::string>& classes);
    // The level set for the class; absent when none was set.
    std::optional<int> loggingLevelForClass(const std::string& className) const;

private:
    std::map<std::string, int> levels_;
};

class CastLogger {
public:
    static CastLogger& sharedInstance();
    void setFilter(std::shared_ptr<CastLoggerFilter> filter) { filter_ = std::move(filter); }
    const std::shared_ptr<CastLoggerFilter>& filter() const { return filter_; }
    void setDelegate(std::weak_ptr<CastLoggerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<CastLoggerDelegate> delegate() const { return delegate_.lock(); }

    // The framework's own messages: a message of a class whose filter level
    // is above the message's level is dropped; the rest reach the delegate.
    void log(const std::string& className, int level, const std::string& message);
    void reset();

private:
    std::shared_ptr<CastLoggerFilter> filter_;
    std::weak_ptr<CastLoggerDelegate> delegate_;
};

// The shared context of the framework.
class CastContext {
public:
    // Once per process; a second call is ignored (the framework refuses it).
    static void setSharedInstanceWithOptions(const CastOptions& options);
    // Null before setSharedInstanceWithOptions.
    static std::shared_ptr<CastContext> sharedInstance();
    // Tests: forget the context (and its sessions).
    static void resetForTesting();

    explicit CastContext(CastOptions options) : options_(std::move(options)) {}

    const CastOptions& options() const { return options_; }
    CastSessionManager& sessionManager() { return sessionManager_; }
    int castState() const { return castState_; }
    void setUseDefaultExpandedMediaControls(bool use) { expandedControls_ = use; }
    bool useDefaultExpandedMediaControls() const { return expandedControls_; }
    // The one-time introduction: shown the first time only.
    void presentCastInstructionsViewControllerOnce();
    bool castInstructionsShown() const { return instructionsShown_; }
    int castInstructionsRequests() const { return instructionsRequests_; }

    // Receiver side: changes the state and posts the notification when it
    // differs.
    void setCastState(int state);

private:
    CastOptions options_;
    CastSessionManager sessionManager_;
    int castState_ = CastStateNoDevicesAvailable;
    bool expandedControls_ = false;
    bool instructionsShown_ = false;
    int instructionsRequests_ = 0;
};

// Plays a receiver device for the shared context: the driver for tests and
// the console front end.
class ScriptedCastReceiver {
public:
    explicit ScriptedCastReceiver(std::string deviceName = "Living Room") : deviceName_(std::move(deviceName)) {}

    // A receiver shows up on the network (cast state 1) or goes away (0).
    void appear();
    void disappear();
    // The listener picks the device: connecting, then connected, and the
    // listeners hear of the new session. withMediaClient false makes a
    // session without a media channel.
    CastSessionPtr connect(bool withMediaClient = true);
    // The session ends (the listener disconnected, or with an error).
    void disconnect(std::optional<ns::Error> error = std::nullopt);
    // A connection attempt fails.
    void failToConnect(const ns::Error& error);

    const CastSessionPtr& session() const { return session_; }
    // The current session's media client; null without a session.
    std::shared_ptr<RemoteMediaClient> mediaClient() const;

private:
    static std::shared_ptr<CastContext> context();
    std::string deviceName_;
    CastSessionPtr session_;
};

}  // namespace sdk
