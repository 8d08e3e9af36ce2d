#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Value.h"
#include "sdk/CastDevice.h"

namespace vantuo::test {

// A cast receiver on a loopback port: it speaks the cast channel over TLS
// (a self-signed certificate made when it starts, as a real receiver
// presents), answers pings, launches one receiver application, and takes
// media loads, play and pause, reporting a media status for each to the
// sender that asked and, answering no request, to every other sender
// connected to the application; it plays nothing, but its position in
// what it holds moves on while it plays (on the process clock). It keeps
// the last messages it received and counts every one by type. A behaviour makes it misbehave the way real networks and devices
// do. Its own thread serves every client; the accessors are thread-safe.
//
// What a sender can make it do is bounded as the application's own
// connection bounds a receiver (the demo's receiver listens to whatever
// connects on loopback): one message is at most 64 KiB; a sender has an
// allowance of kMessageBurst messages and kByteBurst bytes, refilled at
// kMessagesPerSecond and kBytesPerSecond per second of the process clock
// (answers to the receiver's own pings do not count), and a sender past it
// is dropped; a sender that leaves more than kMaxQueuedMessages answers
// unread is dropped.
class FakeCastReceiver {
public:
    static constexpr double kMessageBurst = 200;
    static constexpr double kByteBurst = 2 * 1024 * 1024;
    static constexpr double kMessagesPerSecond = 50;
    static constexpr double kBytesPerSecond = 512 * 1024;
    static constexpr std::size_t kMaxQueuedMessages = 256;
    // What received() keeps: the last messages, up to both bounds.
    static constexpr std::size_t kKeptMessages = 1024;
    static constexpr std::size_t kKeptBytes = 1024 * 1024;

    enum class Behaviour {
        Normal,
        RefuseLaunch,     // answers the launch with LAUNCH_ERROR
        IgnoreLaunch,     // never answers the launch
        CloseOnLaunch,    // drops the connection when asked to launch
        GarbageOnLaunch,  // answers the launch with bytes that are no message
        IgnoreLoad,       // never answers a media load
        IgnoreLaterLoads, // answers the first load of the application's run, never a later one
        RefusePause,      // answers a pause with INVALID_PLAYER_STATE and plays on
        FailLoad,         // answers a media load with LOAD_FAILED
        RefuseLaterLoads, // takes the first load of the application's run, answers every later one with LOAD_FAILED
        Silent,           // answers nothing after the launch, pings neither
        LateLaterLoads,   // takes every load after the first of the application's run kLateAnswerDelay late
        PausePlaysOn,     // answers a pause with a status that still says PLAYING
        LatePause,        // pauses, and answers the pause, kPastBoundDelay late
        MisnumberAnswers, // answers each media request with the identifier of the request after it
        LaterLoadsPastBound, // takes every load after the first of the application's run kPastBoundDelay late
        ShortEpisodes,    // an episode (a BUFFERED media) plays to its end at kShortEpisodeLength
    };
    // Seconds of the process clock (a test's clock moves them on): a late
    // answer, and one after the sender's 20 s bound.
    static constexpr double kLateAnswerDelay = 3;
    static constexpr double kPastBoundDelay = 22;
    static constexpr double kShortEpisodeLength = 30;

    struct Options {
        std::string friendlyName = "Fake Receiver";
        Behaviour behaviour = Behaviour::Normal;
        // Off: the media it reports has lost the custom data it was loaded
        // with, as some receiver applications drop it.
        bool keepsCustomData = true;
    };

    struct Message {
        std::string nameSpace;
        std::string source;
        std::string destination;
        ns::Value payload;  // the JSON payload (null when it was not JSON)
        std::string type() const { return payload.get("type").asString(); }
    };

    // What happened, for the demo's console (receiver thread).
    using EventHandler = std::function<void(const std::string& event)>;

    FakeCastReceiver();
    explicit FakeCastReceiver(Options options);
    ~FakeCastReceiver();
    FakeCastReceiver(const FakeCastReceiver&) = delete;
    FakeCastReceiver& operator=(const FakeCastReceiver&) = delete;

    // Listens on 127.0.0.1 (an ephemeral port); false with a reason.
    bool start(std::string& error);
    void stop();

    std::uint16_t port() const { return port_; }
    // The device as the settings name it: "name=127.0.0.1:port".
    std::string configuredEntry() const;
    sdk::CastDevice device() const;

    void setBehaviour(Behaviour behaviour);
    void setKeepsCustomData(bool keeps);
    void setEventHandler(EventHandler handler);

    // The last messages received (see kKeptMessages), oldest first.
    std::vector<Message> received() const;
    // Those of a type ("LAUNCH", "QUEUE_LOAD", "PLAY"...).
    std::vector<Message> receivedOfType(const std::string& type) const;
    // Every message of the type received since the start (the first 64
    // types a sender names are counted).
    std::size_t countOfType(const std::string& type) const;
    std::size_t connectionCount() const;
    // Clients connected now.
    std::size_t openConnections() const;
    // The media loaded now (the "media" object of the last load), and the
    // player's state ("PLAYING", "PAUSED"; "IDLE" without media).
    std::optional<ns::Value> currentMedia() const;
    std::string playerState() const;
    // Seconds into the media it holds now.
    double position() const;
    bool applicationRunning() const;

    // The receiver misbehaves on command: drops every client (as a
    // receiver that is switched off: without TLS's goodbye, unless asked),
    // sends each a frame that is no message, or stops the application as
    // another sender would.
    void closeConnections(bool sayGoodbye = false);
    void sendGarbage();
    void stopApplication();
    // The media plays to its end: the player goes idle ("FINISHED") and
    // tells every sender.
    void finishMedia();
    // Pings every client, as receivers do.
    void ping();

    // Sends every client `count` messages as fast as its socket takes them:
    // pings, or valid media statuses of nearly the largest size a message
    // may have (each naming no request). Stops early when the client goes.
    enum class Flood { Pings, LargeStatuses };
    void flood(Flood kind, std::size_t count);
    // Keeps the answers on the media namespace from now on, until released:
    // in the order they were made or the reverse, once or each twice.
    void holdMediaReplies();
    void releaseMediaReplies(bool reversed, bool twice);

private:
    struct Client;
    struct Server;
    std::unique_ptr<Server> server_;
    std::uint16_t port_ = 0;
    Options options_;
};

}  // namespace vantuo::test
