/*
 * Turns radio state reports into play-log posts. radioStateChanged, timeout and the heartbeat tick
 * all end in postPlaylogForState. That method reads the station, address and format, moves two
 * stop watches and the reconnect counter, and hands a status to send, which builds a VTOPlayLog
 * and gives it to the posting service. Posting, the stopped-station notice and the analytics push
 * go through a process-wide services record that is filled with defaults on first read unless
 * setServices installed one. The heartbeat repeats while playing, holds the logger only weakly,
 * and is disposed on any other logged state and on destruction.
 */
#include "playback/VTOPlayLogger.h"

#include <cmath>
#include <mutex>

#include "model/EntityManager.h"
#include "rx/Signal.h"
#include "service/VTOUserStore.h"
#include "tracking/VTOAnalyticsHelper.h"

namespace vantuo {

namespace {

std::mutex gServicesMutex;
// Empty until setServices or the first services() call fills it; every read and write holds
// gServicesMutex.
std::optional<VTOPlayLoggerServices> gServices;

VTOPlayLoggerServices defaultServices() {
    VTOPlayLoggerServices s;
    s.postPlayLog = [](const VTOPlayLog& log) {
        // Started at once and not kept: the reply and its errors change
        // nothing here.
        VTOUserStore::sharedStore()
            ->postPlayLogWithStation(log.station, log.status, log.reconnect, log.streamURL, log.stationType,
                                     log.waitTime, log.streamFormat, log.playbackTime)
            .subscribe([](const bool&) {}, [](const rx::Error&) {});
    };
    s.userStoppedStation = [](const std::string& subdomain) {
        if (auto em = EntityManager::sharedInstance()) em->userStoppedStation(subdomain);
    };
    s.pushStreamPlayEvent = [](const ns::Value& station) {
        VTOAnalyticsHelper::sharedInstance().pushStreamPlayEventForStation(station);
    };
    return s;
}

// Reads a station key as text: a string as it is, an integer or boolean through asInt, and a
// double truncated toward zero (42.9 gives "42"). An absent, null or other-typed value gives an
// empty string.
std::string keyText(const ns::Value& station, std::string_view key) {
    auto value = station.valueForKey(key);
    if (!value || value->isNull()) return {};
    if (value->isString()) return *value->getString();
    if (value->isInteger() || value->isBool()) return std::to_string(value->asInt());
    if (value->isDouble()) return std::to_string(static_cast<long long>(value->asDouble()));
    return {};
}

// Negative, zero and NaN seconds give 0, because NaN fails the > test. Other values are floored to
// whole milliseconds, so 1.2345 s becomes 1234.
std::uint64_t wholeMilliseconds(double seconds) {
    if (!(seconds > 0)) return 0;
    return static_cast<std::uint64_t>(std::floor(seconds * 1000.0));
}

const char* streamFormatName(int implementation) {
    switch (implementation) {
        case kStreamImplementationVBR: return "VBR";
        case kStreamImplementationCBR: return "CBR";
        default: return "Unknown";
    }
}

}  // namespace

void VTOPlayLogger::setServices(VTOPlayLoggerServices services) {
    std::lock_guard lock(gServicesMutex);
    gServices = std::move(services);
}

VTOPlayLoggerServices VTOPlayLogger::services() {
    std::lock_guard lock(gServicesMutex);
    // The defaults are built once and kept, and a copy is returned so callers use it outside the
    // lock.
    if (!gServices) gServices = defaultServices();
    return *gServices;
}

std::shared_ptr<VTOPlayLogger> VTOPlayLogger::initWithRadio(std::shared_ptr<QZRadio> radio, ns::Value station) {
    return std::make_shared<VTOPlayLogger>(std::move(radio), std::move(station));
}

VTOPlayLogger::VTOPlayLogger(std::shared_ptr<QZRadio> radio, ns::Value station)
    : qzRadio_(std::move(radio)), station_(std::move(station)) {}

VTOPlayLogger::~VTOPlayLogger() { heartbeatDisposable_.dispose(); }

void VTOPlayLogger::radioStateChanged() {
    // Without a radio the state is taken as stopped, which posts nothing.
    postPlaylogForState(qzRadio_ ? qzRadio_->radioState() : kRadioStateStopped, false);
}

// Logged as the error state, which posts Connection failed and resets the wait timer.
void VTOPlayLogger::timeout() {
    ++timeoutCount_;
    postPlaylogForState(kRadioStateError, false);
}

void VTOPlayLogger::heartbeat() { postPlaylogForState(kRadioStatePlaying, true); }

void VTOPlayLogger::armHeartbeat() {
    // An earlier interval is disposed first, so repeated playing reports keep only one heartbeat
    // running.
    heartbeatDisposable_.dispose();
    std::weak_ptr<VTOPlayLogger> weak = weak_from_this();
    heartbeatDisposable_ = rx::interval(kHeartbeatInterval).subscribe([weak](const ns::Date&) {
        if (auto self = weak.lock()) self->heartbeat();
    });
}

void VTOPlayLogger::cancelHeartbeat() { heartbeatDisposable_.dispose(); }

void VTOPlayLogger::postPlaylogForState(int state, bool heartbeat) {
    // Everything the log reports is read before a stop watch moves.
    const std::string uid = keyText(station_, "uid");
    const std::string url = qzRadio_ ? qzRadio_->url().absoluteString() : std::string();
    const auto type = station_.valueForKey("type");
    // Station type 1 is reported as podcast; a missing or other type counts as stream.
    const std::string method = type && type->asInt() == 1 ? "podcast" : "stream";
    const std::string format = streamFormatName(qzRadio_ ? qzRadio_->streamImplementation() : -1);
    const double waitTime = waitTimer_.elapsedTime();

    if (heartbeat) {
        // A heartbeat only forces previousState_ to playing and posts with zero playback time;
        // timers, counters and the heartbeat itself stay as they are.
        previousState_ = kRadioStatePlaying;
        send(kStatusHeartbeat, 0, uid, url, method, waitTime, format);
        return;
    }

    const char* status = nullptr;
    std::uint64_t played = 0;
    switch (state) {
        case kRadioStateStopped:
            // Stopping posts nothing; it only passes the station's subdomain to the
            // stopped-station service.
            if (auto stopped = services().userStoppedStation) stopped(keyText(station_, "subdomain"));
            break;
        case kRadioStateConnecting:
            // From -1, the first connecting report makes the counter 0, so 0 means one attempt.
            // The streamer's silent retry and the analytics push below both test for that value.
            ++reconnectCounter_;
            // Coming from buffering, the wait timer is left as buffering left it rather than
            // started again.
            if (previousState_ != kRadioStateBuffering) waitTimer_.start();
            status = kStatusTryingToConnect;
            break;
        case kRadioStateBuffering:
            // Only a stall during play counts as an interruption. The time played so far is kept
            // for the later interrupted report, for example 75.4321 s becomes 75432 ms.
            if (previousState_ == kRadioStatePlaying) {
                playbackTime_ = wholeMilliseconds(playbackTimer_.elapsedTime());
                interrupted_ = true;
                waitTimer_.pause();
            }
            break;
        case kRadioStatePlaying:
            // Playing after a stall reports Stream interrupted with the stored play time and then
            // clears it; any other playing report is Stream started to play with zero.
            if (interrupted_) {
                status = kStatusInterrupted;
                played = playbackTime_;
                playbackTime_ = 0;
                interrupted_ = false;
                waitTimer_.start();
            } else {
                status = kStatusStartedToPlay;
            }
            armHeartbeat();
            // The analytics event goes out only while the counter is exactly 0. Later reconnects
            // skip it, and so does a play with no connecting report before it (-1).
            if (reconnectCounter_ == 0) {
                if (auto hook = services().pushStreamPlayEvent) hook(station_);
            }
            // Restarting from zero on each playing report means the next stall measures only the
            // stretch since then.
            playbackTimer_.reset();
            playbackTimer_.start();
            break;
        case kRadioStateError:
            waitTimer_.reset();
            status = kStatusConnectionFailed;
            break;
        default:
            break;
    }
    // Every state other than playing stops the heartbeat, including states that post nothing.
    if (state != kRadioStatePlaying) cancelHeartbeat();
    previousState_ = state;
    // Stopped, buffering and unknown states set no status and post nothing, yet still become
    // previousState_.
    if (status) send(status, played, uid, url, method, waitTime, format);
}

void VTOPlayLogger::send(const char* status, std::uint64_t playbackTime, const std::string& uid,
                         const std::string& url, const std::string& method, double waitTime,
                         const std::string& format) {
    VTOPlayLog log;
    log.station = uid;
    log.status = status;
    // Before the first connecting report the counter is -1; the service's
    // field is a count, so that reads as no reconnection.
    log.reconnect = reconnectCounter_ > 0 ? static_cast<std::uint64_t>(reconnectCounter_) : 0;
    log.streamURL = url;
    log.stationType = method;
    // The wait time was read before this call moved the timers; it is floored to milliseconds
    // here.
    log.waitTime = wholeMilliseconds(waitTime);
    log.streamFormat = format;
    log.playbackTime = playbackTime;
    // Services are fetched for each post, so a record installed by setServices takes effect from
    // the next post.
    if (auto post = services().postPlayLog) post(log);
}

}  // namespace vantuo
