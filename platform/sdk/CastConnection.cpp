#include "sdk/CastConnection.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "sdk/Cast.h"

namespace sdk {

namespace {

// A sender queues a few small messages at a time; a queue this long means
// the receiver stopped reading.
constexpr std::size_t kMaxQueuedMessages = 256;
// How long a closing connection may spend handing over what is queued (a
// stop request) before it goes.
constexpr int kFlushOnCloseMilliseconds = 250;

// The threads of closed connections that have not ended yet. Never
// destroyed: a thread may end while the process runs its exit handlers.
struct ClosedThreads {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

ClosedThreads& closedThreads() {
    static auto* threads = new ClosedThreads;
    return *threads;
}

ns::Error castConnectionError(long code, const std::string& message) {
    return ns::Error(kCastErrorDomain, code, message);
}

// Words for the last failed TLS or socket call, for a sentence a listener
// reads: the library's reason, else the system's, without codes.
std::string tlsErrorText(int savedErrno) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code) {
        const char* reason = ERR_reason_error_string(code);
        return reason ? reason : "an error in the secure connection";
    }
    std::string text = std::strerror(savedErrno);
    if (!text.empty()) text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// Whether a failed read or write means that the receiver went: it closed
// the connection with TLS's goodbye or without it (a receiver that is
// switched off or killed says none), or reset it.
bool castReceiverWentAway(int sslError, int savedErrno) {
    switch (sslError) {
    case SSL_ERROR_ZERO_RETURN: return true;
    case SSL_ERROR_SYSCALL:
        return ERR_peek_error() == 0 && (savedErrno == 0 || savedErrno == ECONNRESET || savedErrno == EPIPE);
    case SSL_ERROR_SSL: {
#ifdef SSL_R_UNEXPECTED_EOF_WHILE_READING
        const unsigned long code = ERR_peek_error();
        return ERR_GET_LIB(code) == ERR_LIB_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
#else
        return false;
#endif
    }
    default: return false;
    }
}

// The end of a connection that failed on a read or a write.
ns::Error castConnectionBroke(int sslError, int savedErrno) {
    if (castReceiverWentAway(sslError, savedErrno)) {
        ERR_clear_error();
        return castConnectionError(CastErrorCodeNetworkError, "the receiver closed the connection");
    }
    return castConnectionError(CastErrorCodeNetworkError, "the connection broke (" + tlsErrorText(savedErrno) + ")");
}

}  // namespace

struct CastConnection::State : std::enable_shared_from_this<CastConnection::State> {
    // What the thread hands the main loop: a message, or the end.
    struct Arrival {
        std::optional<castwire::CastMessage> message;
        std::optional<ns::Error> error;
        std::size_t bytes = 0;
    };

    // Set at construction, read by the thread.
    std::string host;
    std::uint16_t port = 0;
    int wake = -1;

    // Main thread only.
    Callbacks callbacks;
    bool closedOnMain = false;
    double messageAllowance = kMessageBurst;
    double byteAllowance = kByteBurst;
    double allowanceCheckedAt = -1;

    // Shared with the thread.
    std::mutex mutex;
    std::deque<std::string> outgoing;
    bool stopping = false;
    std::deque<Arrival> inbox;
    std::size_t inboxBytes = 0;
    bool drainScheduled = false;

    // Under closedThreads().mutex: the thread has ended; the connection
    // was closed while it ran.
    bool threadEnded = false;
    bool closedWhileRunning = false;

    // The thread's own.
    int socket = -1;
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    castwire::FrameReader reader;
    std::string writing;

    ~State() {
        if (wake >= 0) ::close(wake);
    }

    void signal() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wake, &one, sizeof one);
    }

    bool stopRequested() {
        std::lock_guard lock(mutex);
        return stopping;
    }

    void requestStop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        if (wake >= 0) signal();
    }

    // Runs on the main loop unless the owner closed the connection first.
    void post(std::function<void(State&)> block) {
        auto self = shared_from_this();
        ns::RunLoop::main().post([self, block = std::move(block)] {
            if (!self->closedOnMain) block(*self);
        });
    }

    bool inboxFullLocked() const { return inbox.size() >= kMaxWaitingMessages || inboxBytes >= kMaxWaitingBytes; }

    bool inboxFull() {
        std::lock_guard lock(mutex);
        return inboxFullLocked();
    }

    // Any thread: queues what arrived for the main loop, in order.
    void deliver(Arrival arrival) {
        bool schedule = false;
        {
            std::lock_guard lock(mutex);
            inboxBytes += arrival.bytes;
            inbox.push_back(std::move(arrival));
            schedule = !drainScheduled;
            drainScheduled = true;
        }
        if (schedule) post([](State& state) { state.drain(); });
    }

    void fail(const ns::Error& error) { deliver(Arrival{std::nullopt, error, 0}); }

    // Main thread: a few arrivals per turn, so that the loop's other work
    // goes on while a receiver talks.
    void drain() {
        for (std::size_t handled = 0; handled < kMessagesPerTurn; ++handled) {
            if (closedOnMain) return;
            Arrival arrival;
            bool wasFull = false;
            {
                std::lock_guard lock(mutex);
                if (inbox.empty()) {
                    drainScheduled = false;
                    return;
                }
                wasFull = inboxFullLocked();
                arrival = std::move(inbox.front());
                inbox.pop_front();
                inboxBytes -= arrival.bytes;
            }
            // The thread waits for room before it reads on.
            if (wasFull) signal();
            if (arrival.error) {
                endOnMain(*arrival.error);
                return;
            }
            if (!withinAllowance(arrival.bytes)) {
                endOnMain(castConnectionError(
                    CastErrorCodeProtocolError,
                    "the receiver sent more than a receiver may (over " + std::to_string(int(kMessageBurst)) +
                        " messages or " + std::to_string(int(kByteBurst / 1024)) + " KiB at once), so it was dropped"));
                return;
            }
            // A copy: the callback may close the connection.
            if (auto received = callbacks.received) received(std::move(*arrival.message));
        }
        if (!closedOnMain) post([](State& state) { state.drain(); });
    }

    // Main thread: takes one message of `bytes` from the allowance.
    bool withinAllowance(std::size_t bytes) {
        const double now = ns::Clock::current().monotonic();
        if (allowanceCheckedAt >= 0 && now > allowanceCheckedAt) {
            const double elapsed = now - allowanceCheckedAt;
            messageAllowance = std::min(kMessageBurst, messageAllowance + elapsed * kMessagesPerSecond);
            byteAllowance = std::min(kByteBurst, byteAllowance + elapsed * kBytesPerSecond);
        }
        allowanceCheckedAt = now;
        messageAllowance -= 1;
        byteAllowance -= double(bytes);
        return messageAllowance >= 0 && byteAllowance >= 0;
    }

    // Main thread: the connection ends without the owner asking.
    void endOnMain(const ns::Error& error) {
        closedOnMain = true;
        requestStop();
        if (auto failed = std::move(callbacks.failed)) failed(error);
        callbacks = {};
    }

    // Waits until the socket is ready for `events` (none: only the wake-up
    // counts). 1: ready; 2: woken (new messages to send, or room to read
    // into); 0: stop asked for; -1: poll failed.
    int waitOnce(short events) {
        for (;;) {
            pollfd fds[2] = {{events ? socket : -1, events, 0}, {wake, POLLIN, 0}};
            const int n = ::poll(fds, 2, -1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return -1;
            if (fds[1].revents & POLLIN) {
                std::uint64_t count = 0;
                [[maybe_unused]] const auto r = ::read(wake, &count, sizeof count);
                if (stopRequested()) return 0;
            }
            if (fds[0].revents) return 1;
            return 2;
        }
    }

    // As waitOnce, but new messages do not end the wait (they are sent once
    // the connection is up).
    int waitFor(short events) {
        int ready = 2;
        while (ready == 2) ready = waitOnce(events);
        return ready;
    }

    bool connectSocket(ns::Error& error) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_ADDRCONFIG;
        addrinfo* list = nullptr;
        const std::string service = std::to_string(port);
        const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
        if (rc != 0 || !list) {
            error = castConnectionError(CastErrorCodeNetworkError, "cannot find " + host + ": " + ::gai_strerror(rc));
            return false;
        }
        std::string reason = "no address";
        for (addrinfo* a = list; a && socket < 0; a = a->ai_next) {
            const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0) continue;
            int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
                reason = std::strerror(errno);
                ::close(fd);
                continue;
            }
            socket = fd;
            const int ready = waitFor(POLLOUT);
            int soError = 0;
            socklen_t length = sizeof soError;
            if (ready == 1) ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length);
            if (ready != 1 || soError != 0) {
                reason = ready == 0 ? "stopped" : std::strerror(soError ? soError : errno);
                ::close(fd);
                socket = -1;
                if (ready == 0) break;
            }
        }
        ::freeaddrinfo(list);
        if (socket < 0) {
            error = castConnectionError(CastErrorCodeNetworkError, "cannot connect to " + host + ":" + service + ": " + reason);
            return false;
        }
        return true;
    }

    bool handshake(ns::Error& error) {
        context = SSL_CTX_new(TLS_client_method());
        if (!context) {
            error = castConnectionError(CastErrorCodeNetworkError, "TLS is not available (" + tlsErrorText(errno) + ")");
            return false;
        }
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
        // The receiver's certificate is self-signed (see the class comment).
        SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
        SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        ssl = SSL_new(context);
        if (!ssl || SSL_set_fd(ssl, socket) != 1) {
            error = castConnectionError(CastErrorCodeNetworkError, "TLS is not available (" + tlsErrorText(errno) + ")");
            return false;
        }
        for (;;) {
            errno = 0;
            const int rc = SSL_connect(ssl);
            const int savedErrno = errno;
            if (rc == 1) break;
            const int e = SSL_get_error(ssl, rc);
            if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
                error = castConnectionError(CastErrorCodeNetworkError,
                                            castReceiverWentAway(e, savedErrno)
                                                ? "the receiver closed the connection during the secure handshake"
                                                : "the secure connection failed (" + tlsErrorText(savedErrno) + ")");
                ERR_clear_error();
                return false;
            }
            const int ready = waitFor(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT);
            if (ready != 1) {
                error = castConnectionError(CastErrorCodeCancelled, "stopped");
                return false;
            }
        }
        X509* certificate = SSL_get1_peer_certificate(ssl);
        if (!certificate) {
            error = castConnectionError(CastErrorCodeNetworkError, "the receiver presented no certificate");
            return false;
        }
        X509_free(certificate);
        return true;
    }

    // Hands over the whole records the reader holds, while there is room.
    bool takeRecords(ns::Error& error) {
        while (!inboxFull()) {
            auto record = reader.next();
            if (!record) break;
            std::string why;
            auto message = castwire::decodeRecord(*record, &why);
            if (!message) {
                error = castConnectionError(CastErrorCodeProtocolError, "the receiver sent a malformed message (" + why + ")");
                return false;
            }
            deliver(Arrival{std::move(*message), std::nullopt, record->size()});
        }
        if (reader.failed()) {
            error = castConnectionError(CastErrorCodeProtocolError,
                                        "the receiver sent a malformed message (" + reader.error() + ")");
            return false;
        }
        return true;
    }

    // Reads once, if the main loop has room for more; false when the
    // connection ended or broke.
    bool readSome(ns::Error& error, bool& wantsWrite) {
        if (!takeRecords(error)) return false;
        if (inboxFull()) return true;
        char buffer[16 * 1024];
        errno = 0;
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        const int savedErrno = errno;
        if (n > 0) {
            reader.feed(std::string_view(buffer, std::size_t(n)));
            return takeRecords(error);
        }
        const int e = SSL_get_error(ssl, n);
        if (e == SSL_ERROR_WANT_READ) return true;
        if (e == SSL_ERROR_WANT_WRITE) {
            wantsWrite = true;
            return true;
        }
        error = castConnectionBroke(e, savedErrno);
        return false;
    }

    // Writes what is queued until the socket is full; false on an error.
    bool writeQueued(ns::Error& error, bool& wantsWrite) {
        wantsWrite = false;
        for (;;) {
            if (writing.empty()) {
                std::lock_guard lock(mutex);
                if (outgoing.empty()) return true;
                writing = std::move(outgoing.front());
                outgoing.pop_front();
            }
            errno = 0;
            const int n = SSL_write(ssl, writing.data(), int(writing.size()));
            const int savedErrno = errno;
            if (n > 0) {
                writing.erase(0, std::size_t(n));
                continue;
            }
            const int e = SSL_get_error(ssl, n);
            if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) {
                wantsWrite = e == SSL_ERROR_WANT_WRITE;
                return true;
            }
            error = castConnectionBroke(e, savedErrno);
            return false;
        }
    }

    bool hasQueued() {
        std::lock_guard lock(mutex);
        return !writing.empty() || !outgoing.empty();
    }

    // Hands over what is queued for a short while, then says goodbye.
    void flushAndShutdown() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFlushOnCloseMilliseconds);
        ns::Error ignored;
        bool wantsWrite = false;
        while (writeQueued(ignored, wantsWrite) && hasQueued()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd fd{socket, short(wantsWrite ? POLLOUT : POLLIN), 0};
            if (::poll(&fd, 1, int(left.count())) <= 0) break;
        }
        SSL_shutdown(ssl);
    }

    void run() {
        // A write to a socket the receiver closed must give an error, not
        // end the process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

        ns::Error error;
        if (connectSocket(error) && handshake(error)) {
            post([](State& state) {
                if (auto opened = state.callbacks.opened) opened();
            });
            serve();
        } else if (!stopRequested()) {
            fail(error);
        }
        if (ssl) SSL_free(ssl);
        if (context) SSL_CTX_free(context);
        if (socket >= 0) ::close(socket);
        ERR_clear_error();
    }

    // One read and one write a round, so that a receiver that keeps
    // sending cannot keep the thread from its other checks.
    void serve() {
        for (;;) {
            if (stopRequested()) {
                flushAndShutdown();
                return;
            }
            ns::Error error;
            bool readWantsWrite = false, writeWantsWrite = false;
            if (!readSome(error, readWantsWrite) || !writeQueued(error, writeWantsWrite)) {
                if (!stopRequested()) fail(error);
                return;
            }
            bool backlog = false;
            {
                std::lock_guard lock(mutex);
                backlog = outgoing.size() > kMaxQueuedMessages;
            }
            if (backlog) {
                fail(castConnectionError(CastErrorCodeNetworkError, "the receiver stopped reading"));
                return;
            }
            const bool room = !inboxFull();
            if (room && SSL_pending(ssl) > 0) continue;
            const short events = short((room ? POLLIN : 0) | (readWantsWrite || writeWantsWrite ? POLLOUT : 0));
            if (waitOnce(events) < 0) {
                fail(castConnectionError(CastErrorCodeNetworkError, std::string("poll failed: ") + std::strerror(errno)));
                return;
            }
        }
    }
};

CastConnection::CastConnection(std::string host, std::uint16_t port, Callbacks callbacks)
    : state_(std::make_shared<State>()) {
    state_->host = std::move(host);
    state_->port = port;
    state_->callbacks = std::move(callbacks);
    state_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state_->wake < 0) {
        state_->fail(castConnectionError(CastErrorCodeNetworkError, std::string("eventfd: ") + std::strerror(errno)));
        return;
    }
    // The thread keeps the state alive until it ends; nobody waits for it
    // (but a test, which waits for those of closed connections).
    std::thread([state = state_]() mutable {
        state->run();
        auto& closed = closedThreads();
        bool counted = false;
        {
            std::lock_guard lock(closed.mutex);
            state->threadEnded = true;
            counted = state->closedWhileRunning;
        }
        state.reset();
        if (!counted) return;
        std::lock_guard lock(closed.mutex);
        if (--closed.running == 0) closed.ended.notify_all();
    }).detach();
}

CastConnection::~CastConnection() { close(); }

void CastConnection::send(const castwire::CastMessage& message) {
    if (state_->closedOnMain) return;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) return;
        state_->outgoing.push_back(castwire::encodeFrame(message));
    }
    state_->signal();
}

void CastConnection::close() {
    if (state_->closedOnMain) return;
    state_->closedOnMain = true;
    state_->callbacks = {};
    {
        auto& closed = closedThreads();
        std::lock_guard lock(closed.mutex);
        if (!state_->threadEnded && state_->wake >= 0) {
            state_->closedWhileRunning = true;
            ++closed.running;
        }
    }
    state_->requestStop();
}

bool CastConnection::waitForClosedThreadsForTesting(double seconds) {
    auto& closed = closedThreads();
    std::unique_lock lock(closed.mutex);
    return closed.ended.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return closed.running == 0; });
}

bool CastConnection::isClosed() const { return state_->closedOnMain; }

}  // namespace sdk
