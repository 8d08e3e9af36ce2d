#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/DispatchQueue.h"
#include "foundation/Error.h"
#include "foundation/Value.h"
#include "net/HTTPURLResponse.h"
#include "net/URLRequest.h"

namespace net {

// Receives the events of one transfer, in order, on the queue the transfer
// was started with. After transferDidComplete nothing more arrives; after
// CurlEngine::cancel (called on that queue) nothing arrives at all.
class TransferHandler {
public:
    virtual ~TransferHandler() = default;
    // A response head (redirects included; informational 1xx heads are
    // skipped). Comes before any data.
    virtual void transferDidReceiveResponse(const HTTPURLResponse& response) = 0;
    virtual void transferDidReceiveData(const ns::Data& data) = 0;
    // The last event: no error when the server ended the response normally.
    virtual void transferDidComplete(const std::optional<ns::Error>& error) = 0;
};

// The process's HTTP engine over libcurl's multi interface: one network
// thread waits in curl_multi_poll and runs every transfer; events are handed
// to the queue each transfer names (the main queue by default), in order.
// Streaming connections and the HTTP client share it.
//
// Policy for every transfer:
// - only http and https are requested; redirects are never followed here,
//   the 3xx head is reported and the owner decides;
// - "ICY 200 OK" status lines (SHOUTcast-style servers) are accepted as
//   HTTP/1.0; the status reported is the one the line carries;
// - the request's time-out bounds connecting and idling (less than one
//   byte a second for that long); its total time-out, when it has one,
//   bounds the whole transfer;
// - TLS peer and host verification are on;
// - a request that may be repeated (GET, HEAD, PUT, DELETE, OPTIONS) and
//   failed on kept-alive connections before any byte of an answer is sent
//   once more on a new connection (servers close idle connections); any
//   other (a POST) goes out on a new connection from the start and is sent
//   exactly once, since a kept-alive one may die under it after the server
//   read it, and no client can tell that from one the server never read;
// - data read but not yet handed over is bounded per transfer: past
//   kMaxPendingBytes the transfer is paused until its queue catches up;
// - a trickle is read in gathered rounds: while every running transfer has
//   been in its body for kGatherAfter and the last round read only a little,
//   the thread lets kGatherInterval pass before it looks at the sockets
//   again, so that a live stream (a few hundred bytes at a time, dozens of
//   times a second) costs one wake-up a second here and one on the
//   transfer's queue. A second is well inside what a playing stream holds
//   buffered (its 3-second start threshold), and a round of 128 kbit/s is
//   16 KB, of 320 kbit/s 40 KB, below kGatherBelowBytes. Starting,
//   cancelling, pausing or resuming a transfer ends the wait at once, so new
//   requests are never held back.
//
// Environment, read when the engine is made (tests and demos):
// - VANTUO_HOSTS_MAP="host:port:address,...": fixed addresses for host
//   names (a service host mapped to loopback);
// - VANTUO_CA_BUNDLE=path: the certificate authorities to trust;
// - VANTUO_NET_LOOPBACK_ONLY=1: the test programs' tripwire. Only loopback
//   hosts are reached (an address in 127.0.0.0/8 or ::1, "localhost", or a
//   host the hosts map sends to one of those); a request to any other host
//   is neither resolved nor connected: the process writes one line naming
//   the address to stderr and aborts, so the test that asked fails at once.
class CurlEngine {
public:
    using TransferId = std::uint64_t;

    static constexpr std::size_t kMaxPendingBytes = 1024 * 1024;
    static constexpr std::chrono::milliseconds kGatherInterval{1000};
    static constexpr std::chrono::milliseconds kGatherAfter{2000};
    static constexpr std::size_t kGatherBelowBytes = 64 * 1024;

    // The process-wide engine (made on first use, never destroyed).
    static CurlEngine& shared();

    CurlEngine();
    ~CurlEngine();
    CurlEngine(const CurlEngine&) = delete;
    CurlEngine& operator=(const CurlEngine&) = delete;

    // Starts a transfer; thread-safe. A request that cannot be sent (not
    // http or https, no host) completes at once with an NSURLErrorDomain
    // error, delivered asynchronously like every event.
    TransferId start(const URLRequest& request, std::shared_ptr<TransferHandler> handler,
                     ns::DispatchQueuePtr queue = nullptr);
    // Stops a transfer; thread-safe, idempotent. Events not yet delivered are
    // dropped, so when called on the transfer's queue no event follows.
    void cancel(TransferId id);
    // Stops and resumes reading from the server (flow control by the owner).
    void pause(TransferId id);
    void resume(TransferId id);

    // "host:port:address" entries separated by commas; replaces the map.
    void setHostsMap(const std::string& entries);
    // Trusted certificate authorities (a PEM file); "" for the system's.
    void setCABundle(const std::string& path);

    // Which hosts this engine reaches. LoopbackOnly completes a request to
    // any other host at once with kURLErrorNotConnectedToInternet, before
    // any name look-up or connection, and never through a proxy;
    // LoopbackOrAbort (what VANTUO_NET_LOOPBACK_ONLY asks for) ends the
    // process instead.
    enum class Reach { Anywhere, LoopbackOnly, LoopbackOrAbort };
    void setReach(Reach reach);
    // Whether a request to `url` goes to a loopback address, given the hosts
    // map's entries ("host:port:address").
    static bool isLoopbackTarget(const ns::URL& url, const std::vector<std::string>& hostsMap);

    // Transfers started and not yet completed or cancelled (tests).
    std::size_t activeTransfers() const;
    // Those of them whose URL names this host and port (the scheme's default
    // port when the URL gives none). A test service waits on it for the
    // requests sent to it, unaffected by other servers' long-lived streams.
    std::size_t activeTransfersTo(std::string_view host, int port) const;
    // Waits until activeTransfersTo(host, port) is 0 or `timeout` has passed;
    // returns the count left. The network thread ends the transfers, so the
    // caller's queue need not run meanwhile.
    std::size_t waitForTransfersTo(std::string_view host, int port, std::chrono::milliseconds timeout) const;

    struct Transfer;
    // Wakes the network thread; outlives the engine for events still queued.
    struct Waker {
        std::mutex mutex;
        void* multi = nullptr;
        void wake();
    };

private:
    struct Command {
        enum Kind { Add, Cancel, Pause, Resume } kind;
        std::shared_ptr<Transfer> transfer;
    };

    void ensureThread();
    // Drops a transfer from the in-flight books; mutex_ held.
    void forgetLocked(std::map<TransferId, std::shared_ptr<Transfer>>::iterator it);
    // inFlightTo_'s count for a key from authorityKey(); mutex_ held.
    std::size_t inFlightToLocked(const std::string& key) const;
    void run();
    void send(Command command);
    void processCommands();
    void addTransfer(const std::shared_ptr<Transfer>& t);
    void setMethodAndHeaders(Transfer& t);
    void removeTransfer(const std::shared_ptr<Transfer>& t);
    void finishTransfer(const std::shared_ptr<Transfer>& t, int curlCode);
    bool retryOnFreshConnection(const std::shared_ptr<Transfer>& t, int curlCode);
    void applyPause(Transfer& t);
    void resumeDrainedTransfers();
    bool shouldGather() const;
    // How long the network thread may sleep in curl_multi_poll.
    int pollTimeoutMs(void* multiHandle) const;
    void waitForCommands(std::chrono::milliseconds interval);

    friend struct TransferCallbacks;

    void* multi_ = nullptr;  // CURLM*
    std::shared_ptr<Waker> waker_ = std::make_shared<Waker>();
    std::thread thread_;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;  // guards the fields below
    std::condition_variable commandsChanged_;
    std::deque<Command> commands_;
    std::map<TransferId, std::shared_ptr<Transfer>> transfers_;
    std::map<std::string, std::size_t> inFlightTo_;  // "host:port" -> transfers_ to it
    mutable std::condition_variable inFlightChanged_;
    TransferId nextId_ = 1;
    std::vector<std::string> hostsMap_;
    std::string caBundle_;
    Reach reach_ = Reach::Anywhere;
    bool threadStarted_ = false;

    // Network thread only.
    std::map<TransferId, std::shared_ptr<Transfer>> running_;
    std::size_t roundBytes_ = 0;   // body bytes read in this round
    bool roundHadEvent_ = false;   // a head or an end in this round
};

// The NSURLErrorDomain error for a libcurl result code.
ns::Error urlErrorForCurlCode(int curlCode, const ns::URL& url);

// Why a server's certificate was refused, under this user-info key of the
// error: "host" (not valid for the host asked for), "expired",
// "notYetValid" or "untrusted" (any other chain failure).
inline constexpr const char* kCertificateProblemKey = "VantuoCertificateProblem";
// The problem for the verification result libcurl reports (0 or 1: the
// chain was not what failed, so the host name check did).
const char* certificateProblemForVerifyResult(long verifyResult);

}  // namespace net
