#pragma once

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
class CastConnection {
public:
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

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace sdk
