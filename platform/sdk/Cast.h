#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/RunLoop.h"
#include "foundation/URL.h"
#include "foundation/Value.h"
#include "sdk/CastDevice.h"

// The cast sender framework as the application uses it: a shared context
// that discovers receivers (DNS-SD on the local network and the receivers
// the settings name), a session manager whose sessions speak the cast
// channel to a receiver (connect, launch of the receiver application,
// heartbeat, media control), a remote media client that loads queues of
// media items, request delegates, a filtered logger and a cast-state
// notification. ScriptedCastReceiver plays a receiver inside the process
// for tests that need no network. Main thread only, as the framework's own
// callbacks are; the network work runs on threads of its own (see
// CastConnection).
namespace sdk {

inline constexpr const char* kCastErrorDomain = "CastErrorDomain";

// The codes of this layer's errors (the "Error: %@" the application tracks).
enum CastErrorCode : long {
    CastErrorCodeNetworkError = 3,        // the receiver cannot be reached, or the connection broke
    CastErrorCodeTimeout = 4,             // the receiver did not answer in time
    CastErrorCodeProtocolError = 5,       // the receiver sent something that is not the protocol
    CastErrorCodeInvalidRequest = 6,      // the receiver refused a request as invalid
    CastErrorCodeCancelled = 7,           // ended by the sender before it completed
    CastErrorCodeLaunchFailed = 8,        // the receiver would not start the receiver application
    CastErrorCodeApplicationStopped = 9,  // the receiver application stopped or the receiver closed the session
    CastErrorCodeMediaLoadFailed = 10,    // the receiver could not load the media
    CastErrorCodeNoMediaSession = 11,     // play or pause with nothing loaded
    CastErrorCodeInvalidState = 12,       // a session already exists, or none does
};

// Posted on the default centre (sender: the context) when castState changes.
inline constexpr const char* kCastStateDidChangeNotification = "CastStateDidChangeNotification";
// Metadata keys.
inline constexpr const char* kCastMetadataKeyTitle = "com.cast.metadata.TITLE";
inline constexpr const char* kCastMetadataKeySubtitle = "com.cast.metadata.SUBTITLE";
inline constexpr const char* kCastMetadataKeyArtist = "com.cast.metadata.ARTIST";
inline constexpr const char* kCastMetadataKeyAlbumTitle = "com.cast.metadata.ALBUM_TITLE";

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

enum CastMediaPlayerState : int {
    CastMediaPlayerStateUnknown = 0,
    CastMediaPlayerStateIdle = 1,
    CastMediaPlayerStatePlaying = 2,
    CastMediaPlayerStatePaused = 3,
    CastMediaPlayerStateBuffering = 4,
    CastMediaPlayerStateLoading = 5,
};

// Why the player went idle.
enum CastMediaPlayerIdleReason : int {
    CastMediaPlayerIdleReasonNone = 0,
    CastMediaPlayerIdleReasonFinished = 1,     // the media played to its end
    CastMediaPlayerIdleReasonCancelled = 2,    // a sender stopped it
    CastMediaPlayerIdleReasonInterrupted = 3,  // another load replaced it
    CastMediaPlayerIdleReasonError = 4,        // the receiver could not play it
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
    std::optional<std::string> stringForKey(const std::string& key) const {
        auto it = strings_.find(key);
        return it == strings_.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    const std::map<std::string, std::string>& strings() const { return strings_; }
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


// What the receiver reports about its media session.
struct CastMediaStatus {
    // The receiver's media session (0: none); play and pause name it.
    std::int64_t mediaSessionID = 0;
    int playerState = CastMediaPlayerStateUnknown;
    // Set while the player is idle, when the receiver says why.
    int idleReason = CastMediaPlayerIdleReasonNone;
    int queueRepeatMode = CastMediaRepeatModeOff;
    // What the receiver plays: the content identifier, the position it
    // plays at, and the media as loaded (title and images in its metadata).
    std::string contentID;
    double streamPosition = 0;
    // Media seconds a second while it plays, as the receiver reports it.
    double playbackRate = 1;
    std::optional<CastMediaInformation> mediaInformation;
    // Set by the media client: the request the status answered as the
    // receiver numbered it (0: none; also for a request the client no longer
    // waits for, such as a load answered after its bound), and when it
    // arrived (the process clock).
    std::int64_t requestID = 0;
    double receivedAt = 0;
};

class CastRequest;

class CastRequestDelegate {
public:
    virtual ~CastRequestDelegate() = default;
    virtual void requestDidComplete(CastRequest&) {}
    virtual void requestDidFailWithError(CastRequest&, const ns::Error&) {}
    virtual void requestDidAbortWithReason(CastRequest&, int /*reason*/) {}
};

// One request to the receiver. It ends once: completed, failed or aborted.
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

class RemoteMediaClient;

// The remote media client's listener; every callback has an empty default.
class RemoteMediaClientListener {
public:
    virtual ~RemoteMediaClientListener() = default;
    virtual void remoteMediaClientDidUpdateMediaStatus(RemoteMediaClient&, const std::optional<CastMediaStatus>&) {}
};

struct CastQueueLoad {
    std::vector<CastMediaQueueItem> items;
    unsigned startIndex = 0;
    double playPosition = 0;
    int repeatMode = CastMediaRepeatModeUnchanged;
    ns::Value customData;
};

// How a media client reaches its receiver: the session's cast channel, or a
// scripted receiver. Each request carries the identifier that its answer
// names; the channel hands them out, one series for every request on the
// connection (the session's own launch, status and stop requests too), so
// that no answer can be taken for another request's.
class CastMediaChannel {
public:
    virtual ~CastMediaChannel() = default;
    virtual std::int64_t nextRequestID() = 0;
    virtual void sendQueueLoad(const CastQueueLoad& load, std::int64_t requestID) = 0;
    virtual void sendPlay(std::int64_t mediaSessionID, std::int64_t requestID) = 0;
    virtual void sendPause(std::int64_t mediaSessionID, std::int64_t requestID) = 0;
    // The media session ends: the player goes idle (cancelled).
    virtual void sendStop(std::int64_t mediaSessionID, std::int64_t requestID) = 0;
};

// The media channel of a connected session. A request completes when the
// receiver reports its media status in answer, and fails when the receiver
// refuses it, the session ends, or no answer came within kRequestTimeout.
class RemoteMediaClient : public std::enable_shared_from_this<RemoteMediaClient> {
public:
    static constexpr double kRequestTimeout = 20;

    explicit RemoteMediaClient(std::weak_ptr<CastMediaChannel> channel);
    ~RemoteMediaClient();
    RemoteMediaClient(const RemoteMediaClient&) = delete;
    RemoteMediaClient& operator=(const RemoteMediaClient&) = delete;

    // Resume and pause the media session; without one the request fails
    // (on the next turn of the run loop, so a delegate set afterwards hears
    // of it). Asked while loads are on their way, the request waits for the
    // newest load's media and goes to the media session the last status
    // names once that load is answered, or a status without its answer
    // names a new media session with its content while no earlier load is
    // unanswered; when the newest load fails (refused, or unanswered at its
    // bound), it waits for the load before it, and goes out once none is
    // left: sent at once it would name the session the load ends, which the
    // receiver refuses, and it is never lost with a load that goes
    // unanswered. The last such request is the one sent; one it replaces,
    // or a later load, fails it (cancelled). A request's own bound runs
    // from when it is sent, and only a request sent can be answered.
    CastRequestPtr play();
    CastRequestPtr pause();
    // Ends the media session (the receiver goes idle, "cancelled"), the
    // same way as play and pause.
    CastRequestPtr stop();
    // Absent until the receiver reported one (after the first load).
    const std::optional<CastMediaStatus>& mediaStatus() const { return mediaStatus_; }
    // Where the receiver stands in its media now: the position it last
    // reported, moved on by the time since that report while it plays.
    double approximateStreamPosition() const;
    CastRequestPtr queueLoadItems(std::vector<CastMediaQueueItem> items, unsigned startIndex, double playPosition,
                                  int repeatMode, ns::Value customData);
    // Listeners are not owned.
    void addListener(std::weak_ptr<RemoteMediaClientListener> listener);

    // Channel side. A status answers the request it names (0: none) and
    // reaches the listeners; an absent status means nothing is loaded.
    void didReceiveMediaStatus(std::optional<CastMediaStatus> status, std::int64_t requestID);
    void didFailRequest(std::int64_t requestID, const ns::Error& error);
    // The session ended: every open request fails with the error.
    void failAllRequests(const ns::Error& error);

private:
    CastRequestPtr track();
    void arm(const CastRequestPtr& request);
    void finish(std::int64_t requestID, const std::optional<ns::Error>& error);
    void loadEnded(std::int64_t requestID, bool failed);
    void releaseWaiting();
    void failSoon(const CastRequestPtr& request, const ns::Error& error);
    // What a play, pause or stop asks of the media session.
    enum class Command { Play, Pause, Stop };
    CastRequestPtr command(Command command);
    void sendCommand(Command command, const CastRequestPtr& request);

    std::weak_ptr<CastMediaChannel> channel_;
    std::optional<CastMediaStatus> mediaStatus_;
    struct Pending {
        CastRequestPtr request;
        ns::RunLoop::TimerId timer = 0;
    };
    // The requests sent and not yet ended, by identifier.
    std::map<std::int64_t, Pending> pending_;
    // The loads whose answer may still decide which media the receiver
    // plays, oldest first: each with its content and the media session the
    // last status named when it was sent. The newest one's media is what a
    // waiting play or pause is for.
    struct LoadOnItsWay {
        std::int64_t requestID = 0;
        std::string contentID;
        std::int64_t sessionBefore = 0;
    };
    std::vector<LoadOnItsWay> loads_;
    struct Waiting {
        Command command = Command::Play;
        CastRequestPtr request;
    };
    std::optional<Waiting> waiting_;
    std::vector<std::weak_ptr<RemoteMediaClientListener>> listeners_;
    std::int64_t nextRequest_ = 1;
};

class CastSession {
public:
    CastSession(CastDevice device, std::shared_ptr<RemoteMediaClient> client);
    const CastDevice& device() const { return device_; }
    const std::string& deviceName() const { return device_.friendlyName; }
    int connectionState() const { return state_; }
    // Null for a session that has no media channel (yet).
    const std::shared_ptr<RemoteMediaClient>& remoteMediaClient() const { return client_; }
    // The receiver application's session, once it runs.
    const std::string& sessionID() const { return sessionID_; }

    // Receiver side.
    void setConnectionState(int state) { state_ = state; }
    void setRemoteMediaClient(std::shared_ptr<RemoteMediaClient> client) { client_ = std::move(client); }
    void setSessionID(std::string id) { sessionID_ = std::move(id); }

private:
    CastDevice device_;
    std::shared_ptr<RemoteMediaClient> client_;
    std::string sessionID_;
    int state_ = CastConnectionStateDisconnected;
};

using CastSessionPtr = std::shared_ptr<CastSession>;
class CastSessionManager;
class CastContext;
class CastChannelSession;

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

// One session at a time. A session with a device connects to its cast
// channel, launches the receiver application that the discovery criteria
// name and connects to it; every step is bounded (see the time-outs below),
// and the heartbeat ends a session whose receiver went silent. Listeners
// hear, in order: will start, then did start or did fail to start; later
// will end and did end (with the error when the receiver went away).
class CastSessionManager {
public:
    // Time-outs, in seconds on the process clock.
    static constexpr double kConnectTimeout = 10;    // TCP and TLS
    static constexpr double kLaunchTimeout = 15;     // the receiver application answering
    static constexpr double kHeartbeatInterval = 5;  // a ping this often
    static constexpr double kHeartbeatTimeout = 20;  // silence that ends the session

    explicit CastSessionManager(CastContext& context);
    ~CastSessionManager();
    CastSessionManager(const CastSessionManager&) = delete;
    CastSessionManager& operator=(const CastSessionManager&) = delete;

    // Listeners are not owned; a listener that went away is skipped.
    void addListener(std::weak_ptr<CastSessionManagerListener> listener);
    // The connected (or connecting) session; null without one.
    const CastSessionPtr& currentSession() const { return current_; }
    bool hasConnectedCastSession() const;
    int connectionState() const;

    // Starts a session with the device; false (and nothing happens) while
    // another session exists.
    bool startSessionWithDevice(const CastDevice& device);
    // Ends the current session; with stopCasting the receiver application
    // stops too. A session still connecting fails to start (cancelled).
    // False without a session.
    bool endSessionAndStopCasting(bool stopCasting);

    // Receiver side: the session's progress, told to the listeners and the
    // cast state.
    void sessionWillStart(const CastSessionPtr& session);
    void sessionDidStart(const CastSessionPtr& session);
    void sessionDidFailToStart(const CastSessionPtr& session, const ns::Error& error);
    void sessionWillEnd(const CastSessionPtr& session);
    void sessionDidEnd(const CastSessionPtr& session, const std::optional<ns::Error>& error);
    std::vector<std::shared_ptr<CastSessionManagerListener>> listeners();
    // Tests: a scripted session's end is asked of its script.
    void setScriptedEnd(std::function<void(bool stopCasting)> end) { scriptedEnd_ = std::move(end); }

private:
    CastContext& context_;
    std::vector<std::weak_ptr<CastSessionManagerListener>> listeners_;
    CastSessionPtr current_;
    std::shared_ptr<CastChannelSession> channel_;
    std::function<void(bool)> scriptedEnd_;
};

class CastDiscoveryManagerListener {
public:
    virtual ~CastDiscoveryManagerListener() = default;
    virtual void didUpdateDeviceList() {}
};

// The receivers that can be chosen, sorted by name: those the settings name
// (the user default kCastReceiversDefaultsKey and the environment variable
// VANTUO_CAST_RECEIVERS, both "name=host:port, ...") and those DNS-SD finds
// on the local network (service "_googlecast._tcp", through the Avahi
// daemon; off when VANTUO_CAST_MDNS is "0" or "off"). Without a daemon only
// the named receivers are listed; the receivers a daemon found leave the
// list when it stops, and are found again when it is back.
class CastDiscoveryManager {
public:
    static constexpr const char* kServiceType = "_googlecast._tcp";
    static constexpr const char* kCastReceiversDefaultsKey = "VTOCastReceivers";
    static constexpr const char* kCastReceiversEnvironmentKey = "VANTUO_CAST_RECEIVERS";
    static constexpr const char* kMulticastEnvironmentKey = "VANTUO_CAST_MDNS";

    class NetworkBrowser {
    public:
        virtual ~NetworkBrowser() = default;
    };

    explicit CastDiscoveryManager(std::function<void()> changed);
    ~CastDiscoveryManager();

    // Reads the named receivers and starts browsing the network.
    void startDiscovery();
    void stopDiscovery();
    bool discoveryActive() const { return active_; }
    // Whether the network is being browsed: the browser runs off the main
    // thread, follows the daemon (which may come later, go and come back)
    // and never holds up the caller.
    bool isBrowsingNetwork() const { return browser_ != nullptr; }

    const std::vector<CastDevice>& devices() const { return devices_; }
    std::size_t deviceCount() const { return devices_.size(); }
    std::optional<CastDevice> deviceWithUniqueID(const std::string& deviceID) const;
    void addListener(std::weak_ptr<CastDiscoveryManagerListener> listener);

    // Sources: a receiver found (again: its entry is replaced) or gone
    // from the network (a receiver the settings name stays).
    void deviceFound(CastDevice device);
    void deviceLost(const std::string& deviceID);

private:
    void publish();

    std::function<void()> changed_;
    std::vector<CastDevice> devices_;
    std::vector<std::weak_ptr<CastDiscoveryManagerListener>> listeners_;
    std::unique_ptr<NetworkBrowser> browser_;
    bool active_ = false;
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
    // Warnings and errors (level 4 and up) also go to the process log.
    void log(const std::string& className, int level, const std::string& message);
    void reset();

private:
    std::shared_ptr<CastLoggerFilter> filter_;
    std::weak_ptr<CastLoggerDelegate> delegate_;
};

// Where the expanded controls' play and pause go first. A sender that
// also plays the station itself (with its own sound turned down while it
// casts) keeps one play state for both: it installs a handler, and its own
// play and pause path moves the receiver as well as its own player. A
// request the handler does not take (false), or any request without a
// handler, goes to the receiver's media client.
class CastPlaybackHandler {
public:
    virtual ~CastPlaybackHandler() = default;
    virtual bool castControlsRequestPlay() = 0;
    virtual bool castControlsRequestPause() = 0;
};

// The shared context of the framework.
class CastContext {
public:
    // Once per process; a second call is ignored (the framework refuses it).
    // Discovery starts at once.
    static void setSharedInstanceWithOptions(const CastOptions& options);
    // Null before setSharedInstanceWithOptions.
    static std::shared_ptr<CastContext> sharedInstance();
    // Tests: forget the context (and its sessions).
    static void resetForTesting();

    explicit CastContext(CastOptions options);
    ~CastContext();

    const CastOptions& options() const { return options_; }
    CastSessionManager& sessionManager() { return sessionManager_; }
    CastDiscoveryManager& discoveryManager() { return discoveryManager_; }
    // No receivers, receivers available, connecting, connected.
    int castState() const { return castState_; }
    void setUseDefaultExpandedMediaControls(bool use) { expandedControls_ = use; }
    bool useDefaultExpandedMediaControls() const { return expandedControls_; }
    // Not owned.
    void setPlaybackHandler(std::weak_ptr<CastPlaybackHandler> handler) { playbackHandler_ = std::move(handler); }
    std::shared_ptr<CastPlaybackHandler> playbackHandler() const { return playbackHandler_.lock(); }
    // The one-time introduction: shown the first time only.
    void presentCastInstructionsViewControllerOnce();
    bool castInstructionsShown() const { return instructionsShown_; }
    int castInstructionsRequests() const { return instructionsRequests_; }

    // Works the state out from the session and the devices, and posts the
    // notification when it changed.
    void updateCastState();

private:
    CastOptions options_;
    CastSessionManager sessionManager_;
    CastDiscoveryManager discoveryManager_;
    int castState_ = CastStateNoDevicesAvailable;
    bool expandedControls_ = false;
    std::weak_ptr<CastPlaybackHandler> playbackHandler_;
    bool instructionsShown_ = false;
    int instructionsRequests_ = 0;
};

// Plays a receiver device for the shared context, inside the process: the
// driver for tests that need no network. It records what the media client
// sent and answers loads at once.
class ScriptedCastReceiver {
public:
    explicit ScriptedCastReceiver(std::string deviceName = "Living Room");
    ~ScriptedCastReceiver();

    // The receiver shows up on the network (cast state 1) or goes away.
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
    const CastDevice& device() const { return device_; }

    // What the media client sent, in order.
    struct SentLoad : CastQueueLoad {
        std::int64_t requestID = 0;
    };
    const std::vector<SentLoad>& loads() const;
    int playCount() const;
    int pauseCount() const;
    // Off: requests are recorded and left open (the test answers them
    // through the media client).
    void setAnswersRequests(bool answers);

private:
    class Channel;
    static std::shared_ptr<CastContext> context();
    CastDevice device_;
    CastSessionPtr session_;
    std::shared_ptr<Channel> channel_;
};

}  // namespace sdk
