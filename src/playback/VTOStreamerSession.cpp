/*
 * Keeps the process-wide playback session, made lazily under a mutex; setup starts the audio
 * session and registers the session as its delegate. radioWithStation makes a VTORadioStreamer for
 * each request and keeps the current one when it plays the same station, episode and list.
 * Otherwise it stops the old one, stores the new one in the observable radio_ and publishes it on
 * the replay subject. Audio-session reports become signals that streamers subscribe to.
 */
#include "playback/VTOStreamerSession.h"

#include <mutex>
#include <random>

#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SingletonResets.h"
#include "foundation/UserDefaults.h"
#include "media/RemoteCommandCenter.h"
#include "sdk/Device.h"

namespace vantuo {

namespace {

// Tests drop the shared instance between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kSessionResetRegistered =
    ns::SingletonResets::add("VTOStreamerSession", [] { VTOStreamerSession::resetSharedInstanceForTesting(); });

std::mutex g_sessionMutex;
std::shared_ptr<VTOStreamerSession> g_session;

// Longer configured values are not a browser's User-Agent.
constexpr std::size_t kMaxUserAgentBytes = 512;

std::optional<std::string> sessionStringOf(const std::optional<ns::Value>& value) {
    if (!value) return std::nullopt;
    if (const auto* s = value->getString()) return *s;
    return std::nullopt;
}

}  // namespace

std::shared_ptr<VTOStreamerSession> VTOStreamerSession::sharedInstance() {
    std::lock_guard lock(g_sessionMutex);
    if (!g_session) {
        g_session = std::make_shared<VTOStreamerSession>();
        // setUp runs after make_shared because it hands weak_from_this to the audio session, and
        // that pointer is empty inside the constructor.
        g_session->setUp();
    }
    return g_session;
}

void VTOStreamerSession::resetSharedInstanceForTesting() {
    std::shared_ptr<VTOStreamerSession> old;  // released after the lock
    // The lock is declared after old and so is destroyed first, which means an old session losing
    // its last reference is destroyed with the mutex already released.
    std::lock_guard lock(g_sessionMutex);
    old = std::move(g_session);
}

void VTOStreamerSession::setUp() {
    auto& audioSession = QZAudioSession::sharedInstance();
    audioSession.startAudioSession();
    audioSession.addDelegate(weak_from_this());
    media::RemoteCommandCenter::sharedCommandCenter().beginReceivingRemoteControlEvents();
    volume_ = 1.0f;
}

VTOStreamerSession::RadioPtr VTOStreamerSession::radioWithStation(const ns::Value& station) {
    return radioWithStation(station, VTORadioStreamer::kNoPodcastEpisode);
}

VTOStreamerSession::RadioPtr VTOStreamerSession::radioWithStation(const ns::Value& station,
                                                                  std::int64_t podcastEpisode) {
    auto newRadio = VTORadioStreamer::initWithStation(station, podcastEpisode);
    // The User-Agent is set before the comparison, so a current radio that is kept keeps its own
    // earlier one.
    if (newRadio->qzRadio()) newRadio->qzRadio()->setHttpUserAgent(userAgentForStation(station));

    const RadioPtr current = radio_.get();
    if (current && newRadio->isEqual(*current)) {
        // The same station and episode from the same list: keep playing.
        const auto newList = sessionStringOf(station.valueForKey("stationListName"));
        const auto currentList = sessionStringOf(current->station().valueForKey("stationListName"));
        // Both list names must be present strings and equal; when either is missing, a new radio
        // replaces even an equal one.
        if (newList && currentList && *newList == *currentList) return current;
    }

    // The old radio is stopped before it is replaced, so a playing one keeps holding itself only
    // until its engine stops.
    if (current) current->stop();
    radio_.set(newRadio);
    newRadio->setVolume(volume_);
    stationChangedSubject_.sendNext(newRadio);
    ns::Notification reset;
    reset.name = kResetFullScreenTimerNotification;
    ns::NotificationQueue::defaultQueue().enqueue(std::move(reset), ns::NotificationQueue::PostingStyle::WhenIdle);
    return newRadio;
}

void VTOStreamerSession::setVolume(float volume) {
    volume_ = volume;
    if (const auto& current = radio_.get()) current->setVolume(volume);
}

std::string VTOStreamerSession::randomUA() {
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> letter(0, 25);
    std::string text(9, 'a');
    // Nine draws from a to z. Subtracting 'a' and adding 'A' makes the first letter upper-case, so
    // "qwertyuio" becomes "Qwertyuio".
    for (auto& c : text) c = static_cast<char>('a' + letter(generator));
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

std::string VTOStreamerSession::userAgentString() {
    return randomUA() + "/" + sdk::Device::current().systemVersion + " CFNetwork/672.0.8 Darwin/14.0.0";
}

bool VTOStreamerSession::isAcceptableUserAgent(const std::string& userAgent) {
    if (userAgent.empty() || userAgent.size() > kMaxUserAgentBytes) return false;
    for (unsigned char c : userAgent) {
        // Bytes from 0x80 up pass, so UTF-8 text is accepted; only ASCII control bytes and DEL are
        // refused.
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

std::optional<std::string> VTOStreamerSession::userAgentForStation(const ns::Value& station) {
    const auto hideReferer = station.valueForKey("hideReferer");
    // An absent or false hideReferer gives no User-Agent, and the configuration is then not read.
    if (!hideReferer || !hideReferer->asBool()) return std::nullopt;
    if (auto configured = ns::UserDefaults::standard().stringForKey(kAlternativeUserAgentKey)) {
        if (isAcceptableUserAgent(*configured)) return configured;
        // A line break here would let the configuration add headers of its
        // own to every stream request.
        ns::Log::warning("playback", "the configured alternative User-Agent is not a valid header value; using a random one");
    }
    return userAgentString();
}

void VTOStreamerSession::beginInterruption() { interruptBegin_.sendNext(rx::unit); }

void VTOStreamerSession::endInterruptionWithFlags(unsigned long flags) { interruptEnd_.sendNext(flags); }

void VTOStreamerSession::headphoneUnplugged() {
    // The radio is stopped before the signal is sent, so subscribers see it already asked to stop.
    if (const RadioPtr current = radio_.get()) current->stop();
    headphonesUnplugged_.sendNext(rx::unit);
}

}  // namespace vantuo
