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
// media loads, play and pause, reporting a media status for each; it plays
// nothing. It records every message it received. A behaviour makes it
// misbehave the way real networks and devices do. Its own thread serves
// every client; the accessors are thread-safe.
class FakeCastReceiver {
public:
    enum class Behaviour {
        Normal,
        RefuseLaunch,     // answers the launch with LAUNCH_ERROR
        IgnoreLaunch,     // never answers the launch
        CloseOnLaunch,    // drops the connection when asked to launch
        GarbageOnLaunch,  // answers the launch with bytes that are no message
        IgnoreLoad,       // never answers a media load
        FailLoad,         // answers a media load with LOAD_FAILED
        Silent,           // answers nothing after the launch, pings neither
    };

    struct Options {
        std::string friendlyName = "Fake Receiver";
        Behaviour behaviour = Behaviour::Normal;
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
    void setEventHandler(EventHandler handler);

    std::vector<Message> received() const;
    // The received messages of a type ("LAUNCH", "QUEUE_LOAD", "PLAY"...).
    std::vector<Message> receivedOfType(const std::string& type) const;
    std::size_t countOfType(const std::string& type) const { return receivedOfType(type).size(); }
    std::size_t connectionCount() const;
    // Clients connected now.
    std::size_t openConnections() const;
    // The media loaded now (the "media" object of the last load), and the
    // player's state ("PLAYING", "PAUSED"; "IDLE" without media).
    std::optional<ns::Value> currentMedia() const;
    std::string playerState() const;
    bool applicationRunning() const;

    // The receiver misbehaves on command: drops every client, sends each a
    // frame that is no message, or stops the application as another sender
    // would.
    void closeConnections();
    void sendGarbage();
    void stopApplication();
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
