#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Error.h"
#include "sdk/CastMessage.h"

namespace sdk {

// A TLS connection to a receiver's cast channel. Everything that touches
// the network (name lookup, connecting, the TLS handshake, reading and
// writing) runs on a thread of the connection's own; what happens is told
// on the main run loop. It waits for nothing by itself: the session that
// owns it bounds every step with its own timers and closes it.
//
// Receivers present self-signed certificates made by the device, so no
// authority vouches for them and there is no host name to match: the
// listener chose the receiver on the local network. The connection insists
// on TLS 1.2 or later and on a certificate being presented, and checks no
// more (see docs/cast.md).
//
// What a receiver may make this process do is bounded: the messages read
// but not yet handled wait in a short queue (the thread stops reading while
// it is full, so the receiver's own socket fills instead of our memory),
// the main loop handles a few of them per turn (taps and timers come in
// between), and a receiver that keeps sending past a generous allowance of
// messages and bytes over time is dropped with a protocol error.
class CastConnection {
public:
    // The queue between the thread and the main loop.
    static constexpr std::size_t kMaxWaitingMessages = 64;
    static constexpr std::size_t kMaxWaitingBytes = 512 * 1024;
    // Messages handled in one turn of the main loop.
    static constexpr std::size_t kMessagesPerTurn = 8;
    // The allowance: a burst, refilled at a steady rate on the process
    // clock. Receivers send a few statuses a second at most.
    static constexpr double kMessageBurst = 200;
    static constexpr double kMessagesPerSecond = 50;
    static constexpr double kByteBurst = 2 * 1024 * 1024;
    static constexpr double kBytesPerSecond = 512 * 1024;

    struct Callbacks {
        // The TLS handshake is done; messages may flow.
        std::function<void()> opened;
        // A whole, well-formed message arrived.
        std::function<void(castwire::CastMessage)> received;
        // The connection ended without being asked to: it could not be
        // made, the receiver closed it, or it sent something that is not
        // the protocol. Nothing follows.
        std::function<void(ns::Error)> failed;
    };

    // Starts connecting at once. Main thread.
    CastConnection(std::string host, std::uint16_t port, Callbacks callbacks);
    // Closes (as close()).
    ~CastConnection();
    CastConnection(const CastConnection&) = delete;
    CastConnection& operator=(const CastConnection&) = delete;

    // Queues a message; sent in order once the connection is open. A message
    // sent after close() is dropped.
    void send(const castwire::CastMessage& message);
    // Sends what is queued (briefly, without waiting on a slow peer) and
    // ends the connection; no callback runs after this returns. Main thread.
    void close();
    bool isClosed() const;

    // Tests: waits (up to `seconds`) until the thread of every closed
    // connection has ended; false when one still runs. The program waits
    // for none (it ends without exit handlers), but a test process runs
    // them: a thread that was still starting its handshake then used
    // OpenSSL after its clean-up, and crashed as the process ended.
    static bool waitForClosedThreadsForTesting(double seconds);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace sdk
