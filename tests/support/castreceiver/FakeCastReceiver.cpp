/*
 * Runs a fake cast receiver: a TLS server on a loopback port with its own thread, which answers
 * the cast messages of the senders that connect to it. The thread loops on poll over the listening
 * socket, an eventfd, and every accepted client. Each pass it runs commands queued by other
 * threads, due deferred work, new accepts, then reads, answers and writes for each client. Player,
 * session and record state sit in Server under its mutex, where the test thread's accessors read
 * them. The client list and the deferred queue belong to the server thread. start must succeed
 * before any command or accessor does anything, and stop joins the thread before the Server goes.
 */
#include "support/castreceiver/FakeCastReceiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>

#include "foundation/Clock.h"
#include "foundation/TerminalText.h"
#include "sdk/CastMessage.h"
#include "support/fakeservice/TestCertificate.h"

namespace vantuo::test {

namespace castwire = sdk::castwire;

namespace {

// Source identifier of the receiver's platform answers, its own pings and flood pings, unlike the
// application's transport identifier, which names media answers.
constexpr const char* kFakeReceiverPlatformID = "receiver-0";

// Takes the oldest error on OpenSSL's queue and then clears the queue, so that the next failure
// reports its own error and not one left over from before.
std::string sslErrorText() {
    char text[256] = {0};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    return text;
}

}  // namespace

// One accepted connection, owned by Server::clients and touched only on the server thread. An fd
// of -1 marks it dropped, and the run loop erases dropped clients at the end of each pass.
struct FakeCastReceiver::Client {
    // Names the client for what the receiver does later (a late answer).
    std::uint64_t id = 0;
    // -1 once drop has closed it; clientWithID, broadcast, reportMedia and the serve loop skip
    // such a client.
    int fd = -1;
    // Connected to the application's transport: hears every media status.
    bool joined = false;
    // Freed by drop; until handshaken is set, serve only drives the handshake and reads nothing.
    SSL* ssl = nullptr;
    bool handshaken = false;
    // Set by Behaviour::CloseOnLaunch: serve still flushes what is queued, then returns false, so
    // the client is dropped after its last write.
    bool closing = false;
    // Gathers the bytes of SSL_read and yields whole records; once it reports failed(), serve
    // drops the client.
    castwire::FrameReader reader;
    // What is not yet written, a message a piece: each goes in a TLS record
    // of its own, as receivers write them (some senders read one message
    // per record they see arrive).
    std::deque<std::string> out;
    // Unsent bytes across out; flush subtracts what each write takes, so refillFlood can cap the
    // flood by bytes.
    std::size_t outBytes = 0;
    void queue(std::string bytes) {
        outBytes += bytes.size();
        out.push_back(std::move(bytes));
    }
    // A flood in progress: what is still to send.
    FakeCastReceiver::Flood flood = FakeCastReceiver::Flood::Pings;
    std::size_t floodLeft = 0;
    std::string floodFrame;
    // Media answers kept back (frames), while holding.
    std::vector<std::string> held;
    // The sender's allowance, as the application's connection keeps one for
    // its receiver.
    double messageAllowance = FakeCastReceiver::kMessageBurst;
    // Token buckets for messages and bytes, each starting full at its burst.
    double byteAllowance = FakeCastReceiver::kByteBurst;
    // Negative until the first message, which then draws on the full burst with no refill.
    double allowanceCheckedAt = -1;

    // Takes one message of `bytes` from the allowance; false past it.
    bool withinAllowance(std::size_t bytes) {
        // On a test's manual clock that is not moved, now never passes the last check, so only the
        // burst is available.
        const double now = ns::Clock::current().monotonic();
        if (allowanceCheckedAt >= 0 && now > allowanceCheckedAt) {
            const double elapsed = now - allowanceCheckedAt;
            messageAllowance =
                std::min(FakeCastReceiver::kMessageBurst, messageAllowance + elapsed * FakeCastReceiver::kMessagesPerSecond);
            byteAllowance = std::min(FakeCastReceiver::kByteBurst, byteAllowance + elapsed * FakeCastReceiver::kBytesPerSecond);
        }
        allowanceCheckedAt = now;
        messageAllowance -= 1;
        byteAllowance -= double(bytes);
        // A message over the allowance is still taken off, so the buckets may go negative; handle
        // drops the sender in that case.
        return messageAllowance >= 0 && byteAllowance >= 0;
    }
    // What the sender has not yet been sent: queued frames plus media answers held back; serve
    // drops the client once this passes kMaxQueuedMessages.
    std::size_t unread() const { return out.size() + held.size(); }
};

// State of one started receiver, made by start and run by run() on its own thread. Fields marked
// below as under the mutex are read by the test thread's accessors; the rest are the server
// thread's.
struct FakeCastReceiver::Server {
    Options options;
    int listener = -1;
    // Eventfd written by command() and stop() so that a poll waiting without a timeout returns.
    int wake = -1;
    SSL_CTX* context = nullptr;
    std::thread thread;

    // Guards stopping, kept, counts, connections, open, events, commands, options and the player
    // and session fields.
    mutable std::mutex mutex;
    bool stopping = false;
    // The last messages and their sizes, and the count of each type.
    std::deque<std::pair<Message, std::size_t>> kept;
    std::size_t keptBytes = 0;
    std::map<std::string, std::size_t> counts;
    // Accepted connections ever; open counts those not yet dropped, decremented once per client by
    // drop.
    std::size_t connections = 0;
    std::size_t open = 0;
    EventHandler events;
    // Commands from other threads, run by the server thread.
    std::deque<std::function<void()>> commands;

    // The server thread's own.
    std::vector<std::unique_ptr<Client>> clients;
    std::uint64_t clientCounter = 0;
    // What the receiver does later (a late answer), in order, on the
    // process clock.
    struct Deferred {
        double due = 0;
        std::function<void()> run;
    };
    // Ordered by due time; `after` inserts each entry after those due no later, so equal due times
    // run in the order they were added.
    std::deque<Deferred> deferred;
    // Under the mutex (read by the accessors).
    bool appRunning = false;
    std::string appID;
    // Grows on each launch while no application runs, giving that launch a new session and
    // transport identifier; a LAUNCH while one runs keeps both.
    int sessionCounter = 0;
    std::string sessionID, transportID;
    // Grows with each load taken, so it is 0 only before the first; a stop answers with the
    // session it ended.
    std::int64_t mediaSessionID = 0;
    std::optional<ns::Value> media;
    // Loads answered since the application was launched.
    int loadsTaken = 0;
    // One of IDLE, PLAYING or PAUSED in the shown code, set only through setStateLocked.
    std::string state = "IDLE";
    // The player is `position` seconds in, and has played on from there
    // since `playingSince` (the process clock; negative while it does not
    // play). A new state starts a new run: an end planned for the run
    // before is void.
    double position = 0;
    double playingSince = -1;
    // Grows with each state change; a planned end remembers the run it was planned in and does
    // nothing in a later one.
    std::uint64_t playRun = 0;
    // While true, sendTo keeps every media-namespace frame in the client's held list instead of
    // queuing it.
    bool holding = false;

    // Runs after stop has joined the thread, or on a failed start before any thread exists; drop
    // closes each remaining client.
    ~Server() {
        for (auto& c : clients) drop(*c);
        if (context) SSL_CTX_free(context);
        if (listener >= 0) ::close(listener);
        if (wake >= 0) ::close(wake);
    }

    // Copies the handler under the mutex and calls it outside, so a handler may call the
    // receiver's accessors, which take that mutex, without deadlock.
    void event(const std::string& text) {
        EventHandler handler;
        {
            std::lock_guard lock(mutex);
            handler = events;
        }
        if (handler) handler(text);
    }

    // Safe to call twice: ssl and fd are reset, and open is decremented only for the call that
    // closed the descriptor.
    void drop(Client& c) {
        if (c.ssl) {
            SSL_free(c.ssl);
            c.ssl = nullptr;
        }
        if (c.fd >= 0) {
            ::close(c.fd);
            c.fd = -1;
            std::lock_guard lock(mutex);
            --open;
        }
    }

    // Encodes one JSON message into a frame; media frames go to the held list while holding, every
    // other frame straight to the output queue.
    void sendTo(Client& c, const std::string& source, const std::string& destination, const char* nameSpace,
                const ns::Value& payload) {
        std::string frame = castwire::encodeFrame(castwire::jsonMessage(source, destination, nameSpace, payload));
        if (nameSpace == std::string_view(castwire::kNamespaceMedia) && holdingReplies())
            c.held.push_back(std::move(frame));
        else
            c.queue(std::move(frame));
    }

    bool holdingReplies() {
        std::lock_guard lock(mutex);
        return holding;
    }

    // Tops the client's output up with its flood, a little at a time.
    void refillFlood(Client& c) {
        // Half the answers a sender may leave unread, so that its own
        // answers still fit.
        constexpr std::size_t kFloodChunk = 256 * 1024;
        // Stops at 256 KiB of unsent bytes or at half of kMaxQueuedMessages messages. serve calls
        // this each pass, so the flood comes in as flush empties the queue; large statuses hit the
        // byte cap after a handful, small pings the count cap.
        while (c.floodLeft > 0 && c.outBytes < kFloodChunk && c.out.size() < kMaxQueuedMessages / 2) {
            --c.floodLeft;
            if (c.flood == Flood::Pings) {
                c.queue(castwire::encodeFrame(castwire::jsonMessage(kFakeReceiverPlatformID, "*", castwire::kNamespaceHeartbeat,
                                                                    ns::Value::dict({{"type", "PING"}}))));
                continue;
            }
            // The same status each time: made once per flood.
            if (c.floodFrame.empty())
                c.floodFrame = castwire::encodeFrame(
                    castwire::jsonMessage(currentTransport(), "*", castwire::kNamespaceMedia, largeStatus()));
            // Queues a copy of the cached frame, so every flood status is identical.
            c.queue(c.floodFrame);
        }
    }

    // Empty until the first launch; stopApp leaves it as it was, so callers that need a running
    // application check appRunning too.
    std::string currentTransport() {
        std::lock_guard lock(mutex);
        return transportID;
    }

    // A valid media status just under the largest message size.
    ns::Value largeStatus() {
        std::lock_guard lock(mutex);
        // A title 4 KiB short of the largest message size, leaving room for the other fields and
        // the message envelope within that size.
        const std::string title(castwire::kMaxMessageSize - 4 * 1024, 'x');
        ns::Value media = ns::Value::dict({{"contentId", "http://radio.test/flood"},
                                           {"streamType", "LIVE"},
                                           {"contentType", "audio/mpeg"},
                                           {"metadata", ns::Value::dict({{"metadataType", 3}, {"title", title}})}});
        ns::Value entry = ns::Value::dict({{"mediaSessionId", mediaSessionID},
                                           {"playerState", "PLAYING"},
                                           {"currentTime", 0},
                                           {"repeatMode", "REPEAT_OFF"},
                                           {"media", media}});
        return ns::Value::dict({{"type", "MEDIA_STATUS"}, {"requestId", 0}, {"status", ns::Value::array({entry})}});
    }

    // The applications list is empty while no application runs; otherwise it names the running
    // one, with its current title in statusText when media is loaded.
    ns::Value receiverStatus(std::int64_t requestID) {
        std::lock_guard lock(mutex);
        // An empty array, so the applications key is present even when no application runs.
        ns::Value applications = ns::Value(ns::Array{});
        if (appRunning)
            applications.push_back(ns::Value::dict(
                {{"appId", appID},
                 {"displayName", "Default Media Receiver"},
                 {"sessionId", sessionID},
                 {"transportId", transportID},
                 {"statusText", media ? "Casting: " + media->get("metadata").get("title").asString() : "Ready to cast"},
                 {"namespaces", ns::Value::array({ns::Value::dict({{"name", castwire::kNamespaceMedia}})})}}));
        return ns::Value::dict({{"type", "RECEIVER_STATUS"},
                                {"requestId", requestID},
                                {"status", ns::Value::dict({{"applications", applications},
                                                            {"volume", ns::Value::dict({{"level", 1.0}, {"muted", false}})}})}});
    }

    // The mutex held.
    double positionLocked() const {
        // Adds the time played since the run began: position 30 with playingSince 100 reads 42.5
        // at monotonic time 112.5.
        return playingSince < 0 ? position : position + (ns::Clock::current().monotonic() - playingSince);
    }
    // Folds the time played so far into position before changing state, so a pause at 42.5 keeps
    // 42.5; only PLAYING restarts the clock, and each change starts a new run.
    void setStateLocked(const std::string& newState) {
        position = positionLocked();
        playingSince = newState == "PLAYING" ? ns::Clock::current().monotonic() : -1;
        state = newState;
        ++playRun;
    }
    // Position is zeroed after the state change because setStateLocked has just folded the time
    // played into it.
    void forgetMediaLocked() {
        media.reset();
        setStateLocked("IDLE");
        position = 0;
    }

    // Without media the status list is empty; requestID 0 makes it an unsolicited status.
    ns::Value mediaStatus(std::int64_t requestID) {
        std::lock_guard lock(mutex);
        ns::Value list = ns::Value(ns::Array{});
        if (media)
            list.push_back(ns::Value::dict({{"mediaSessionId", mediaSessionID},
                                            {"playerState", state},
                                            {"currentTime", positionLocked()},
                                            {"repeatMode", "REPEAT_OFF"},
                                            {"playbackRate", 1},
                                            {"supportedMediaCommands", 15},
                                            {"media", *media}}));
        return ns::Value::dict({{"type", "MEDIA_STATUS"}, {"requestId", requestID}, {"status", list}});
    }

    // Read under the mutex because setBehaviour changes it from the test thread.
    Behaviour behaviour() {
        std::lock_guard lock(mutex);
        return options.behaviour;
    }

    // Keeps the message among the last ones and counts it.
    void keep(const Message& record, std::size_t bytes) {
        // At most 64 distinct types of at most 64 characters are counted; a type past either limit
        // is not counted but the message is still kept.
        constexpr std::size_t kCountedTypes = 64, kLongestCountedType = 64;
        std::lock_guard lock(mutex);
        const std::string type = record.type();
        if (auto it = counts.find(type); it != counts.end())
            ++it->second;
        else if (counts.size() < kCountedTypes && type.size() <= kLongestCountedType)
            counts.emplace(type, 1);
        kept.emplace_back(record, bytes);
        keptBytes += bytes;
        // Drops the oldest messages while over the count or byte limit, but never the newest one,
        // even when it alone exceeds kKeptBytes.
        while (kept.size() > kKeptMessages || (keptBytes > kKeptBytes && kept.size() > 1)) {
            keptBytes -= kept.front().second;
            kept.pop_front();
        }
    }

    // False when the sender is past what a sender may do and is dropped.
    bool handle(Client& c, const castwire::CastMessage& message, std::size_t bytes) {
        // A payload that is not JSON gives no value; the message is still kept, with an empty
        // payload, but gets no answer.
        auto payload = castwire::jsonPayload(message);
        Message record{message.nameSpace, message.sourceID, message.destinationID, payload.value_or(ns::Value())};
        // The answer to the receiver's own ping is not the sender's doing.
        const bool pong = message.nameSpace == castwire::kNamespaceHeartbeat && record.type() == "PONG";
        // A sender's PONG is exempt from the allowance; every other message, JSON or not, is
        // charged before it is kept.
        if (!pong && !c.withinAllowance(bytes)) {
            event("dropped a sender that sent more than a sender may");
            return false;
        }
        keep(record, bytes);
        if (payload) answer(c, message, record, *payload);
        return true;
    }

    void answer(Client& c, const castwire::CastMessage& message, const Message& record, const ns::Value& payload) {
        const std::string type = record.type();
        // Read once for all answers; answerID may shift it.
        const std::int64_t requestID = payload.get("requestId").asInt();
        const Behaviour mode = behaviour();
        // Silence applies only while an application runs: it withholds PONGs and media answers,
        // while receiver-namespace requests are still answered.
        const bool silent = mode == Behaviour::Silent && applicationRunningNow();

        if (message.nameSpace == castwire::kNamespaceHeartbeat) {
            if (type == "PING" && !silent)
                sendTo(c, message.destinationID, message.sourceID, castwire::kNamespaceHeartbeat,
                       ns::Value::dict({{"type", "PONG"}}));
            return;
        }
        if (message.nameSpace == castwire::kNamespaceReceiver) {
            if (type == "GET_STATUS") {
                sendTo(c, kFakeReceiverPlatformID, message.sourceID, castwire::kNamespaceReceiver, receiverStatus(requestID));
            } else if (type == "LAUNCH") {
                // Behaviours that never launch return before any state changes; every other
                // behaviour falls through to the launch below.
                switch (mode) {
                case Behaviour::RefuseLaunch:
                    sendTo(c, kFakeReceiverPlatformID, message.sourceID, castwire::kNamespaceReceiver,
                           ns::Value::dict({{"type", "LAUNCH_ERROR"}, {"requestId", requestID}, {"reason", "NOT_FOUND"}}));
                    return;
                case Behaviour::IgnoreLaunch: return;
                case Behaviour::CloseOnLaunch: c.closing = true; return;
                // Queued as raw bytes, not as an encoded frame, so the sender meets bytes it
                // cannot read as a message.
                case Behaviour::GarbageOnLaunch:
                    // A length that promises a record, then bytes that are none.
                    c.queue(std::string("\x00\x00\x00\x06\xff\xff\xff\xff\xff\xff", 10));
                    return;
                default: break;
                }
                {
                    std::lock_guard lock(mutex);
                    // A LAUNCH while an application runs keeps its session, transport and count of
                    // loads; only appId may change.
                    if (!appRunning) {
                        ++sessionCounter;
                        sessionID = "fake-session-" + std::to_string(sessionCounter);
                        transportID = "fake-transport-" + std::to_string(sessionCounter);
                        loadsTaken = 0;
                    }
                    appRunning = true;
                    appID = payload.get("appId").asString();
                }
                event("launched " + ns::quotedInLog(payload.get("appId").asString()));
                sendTo(c, kFakeReceiverPlatformID, message.sourceID, castwire::kNamespaceReceiver, receiverStatus(requestID));
            } else if (type == "STOP") {
                // stopApp runs first, so the RECEIVER_STATUS answer lists no application.
                stopApp();
                event("stopped");
                sendTo(c, kFakeReceiverPlatformID, message.sourceID, castwire::kNamespaceReceiver, receiverStatus(requestID));
            }
            return;
        }
        // Only a CONNECT addressed to the running application's transport joins a sender; joined
        // senders get unsolicited media statuses. Other connection messages get no answer.
        if (message.nameSpace == castwire::kNamespaceConnection) {
            // A sender that connects to the application hears every status.
            if (type == "CONNECT" && applicationRunningNow() && message.destinationID == currentTransport())
                c.joined = true;
            return;
        }
        if (message.nameSpace != castwire::kNamespaceMedia) return;
        std::string transport;
        {
            std::lock_guard lock(mutex);
            transport = appRunning ? transportID : std::string();
        }
        // Media requests addressed to anything but the running application's transport get no
        // answer at all.
        if (transport.empty() || message.destinationID != transport) return;
        if (silent) return;
        // Names the client by identifier, not by reference, so a deferred answer can find it again
        // or skip it when it has gone.
        const Asker asker{c.id, transport, message.sourceID, requestID};
        if (type == "QUEUE_LOAD" || type == "LOAD") {
            answerLoad(c, asker, payload, type == "LOAD", mode);
        } else if (type == "PLAY" || type == "PAUSE") {
            answerPlayback(c, asker, type == "PAUSE", payload.get("mediaSessionId").asInt(), mode);
        } else if (type == "STOP") {
            stopMedia(c, asker, payload.get("mediaSessionId").asInt());
        } else if (type == "GET_STATUS") {
            sendTo(c, transport, message.sourceID, castwire::kNamespaceMedia, mediaStatus(answerID(requestID)));
        }
    }

    // Who asked for something on the media namespace, to answer later too.
    struct Asker {
        std::uint64_t client = 0;
        std::string transport;
        std::string sender;
        std::int64_t requestID = 0;
    };

    // The request identifier an answer names: the request's own, or the
    // next one for a receiver that misnumbers its answers.
    std::int64_t answerID(std::int64_t requestID) {
        // Request 7 is answered as 8 under MisnumberAnswers; 0 stays 0, so unsolicited statuses
        // stay unsolicited.
        return requestID != 0 && behaviour() == Behaviour::MisnumberAnswers ? requestID + 1 : requestID;
    }

    // Identifiers come from a counter that only grows, so one never names a later client; a
    // dropped client counts as gone.
    Client* clientWithID(std::uint64_t id) {
        for (auto& c : clients)
            if (c->id == id && c->fd >= 0) return c.get();
        return nullptr;
    }

    // Runs `block` after `seconds` of the process clock.
    void after(double seconds, std::function<void()> block) {
        // With entries due at 5 and 8, a new one due at 8 goes after the existing 8 and before
        // anything due later.
        const double due = ns::Clock::current().monotonic() + seconds;
        auto at = std::find_if(deferred.begin(), deferred.end(), [&](const Deferred& d) { return d.due > due; });
        deferred.insert(at, Deferred{due, std::move(block)});
    }

    // Runs `block` for the client after `seconds`, unless it is gone by then.
    void later(double seconds, std::uint64_t client, std::function<void(Client&)> block) {
        // Captures the client's identifier, so the block runs only if that client is still
        // connected when it falls due.
        after(seconds, [this, client, block = std::move(block)] {
            if (Client* c = clientWithID(client)) block(*c);
        });
    }

    void runDeferred() {
        // Runs every entry now due, in order; an entry that a block adds already due may run in
        // the same call, since the front is checked again.
        while (!deferred.empty() && deferred.front().due <= ns::Clock::current().monotonic()) {
            auto next = std::move(deferred.front());
            deferred.pop_front();
            next.run();
        }
    }

    // How long the thread may wait for its sockets: for ever without work
    // to do later; a short while on a test's clock, which moves without it.
    int pollTimeout() const {
        // -1 makes poll wait until a socket or the wake eventfd is ready.
        if (deferred.empty()) return -1;
        // A manual clock moves without waking this thread, so with work deferred it looks every 10
        // ms whether anything has fallen due.
        if (ns::Clock::current().isManual()) return 10;
        const double wait = deferred.front().due - ns::Clock::current().monotonic();
        // 0.2504 s left gives ceil(250.4) = 251 ms; an overdue entry gives 0, and waits over a
        // second are cut to 1000 ms and measured again.
        return int(std::clamp(std::ceil(wait * 1000), 0.0, 1000.0));
    }

    // The media status to the asker, answering its request, and to every
    // other sender of the application, answering none (as receivers keep
    // every sender told).
    void reportMedia(Client& c, const Asker& asker) {
        // The asker's status answers its request, through answerID; others get requestId 0.
        sendTo(c, asker.transport, asker.sender, castwire::kNamespaceMedia, mediaStatus(answerID(asker.requestID)));
        const ns::Value status = mediaStatus(0);
        for (auto& other : clients)
            if (other.get() != &c && other->fd >= 0 && other->joined)
                sendTo(*other, asker.transport, "*", castwire::kNamespaceMedia, status);
    }

    void answerLoad(Client& c, const Asker& asker, const ns::Value& payload, bool legacyLoad, Behaviour mode) {
        // IgnoreLoad leaves the load unanswered and logs no event.
        if (mode == Behaviour::IgnoreLoad) return;
        // loadsTaken restarts at 0 on a fresh launch, so under the Later behaviours the first load
        // after each launch is still taken.
        if (mode == Behaviour::IgnoreLaterLoads && loadsTakenNow() > 0) {
            event("ignored a load");
            return;
        }
        if (mode == Behaviour::FailLoad || (mode == Behaviour::RefuseLaterLoads && loadsTakenNow() > 0)) {
            if (mode == Behaviour::RefuseLaterLoads) event("refused a load");
            sendTo(c, asker.transport, asker.sender, castwire::kNamespaceMedia,
                   ns::Value::dict({{"type", "LOAD_FAILED"}, {"requestId", answerID(asker.requestID)}}));
            return;
        }
        // The delay is taken from the behaviour; the event names it truncated to whole seconds.
        if ((mode == Behaviour::LateLaterLoads || mode == Behaviour::LaterLoadsPastBound) && loadsTakenNow() > 0) {
            const double delay = mode == Behaviour::LateLaterLoads ? kLateAnswerDelay : kPastBoundDelay;
            // The load is taken against the client found at that time, which need not be the one
            // passed in now.
            later(delay, asker.client,
                  [this, asker, payload, legacyLoad](Client& late) { takeLoad(late, asker, payload, legacyLoad); });
            // Told once its time is set: a test may move the clock past it.
            event("takes the load in " + std::to_string(int(delay)) + " s");
            return;
        }
        takeLoad(c, asker, payload, legacyLoad);
    }

    void takeLoad(Client& c, const Asker& asker, const ns::Value& payload, bool legacyLoad) {
        // A late load for an application that stopped meanwhile is lost.
        if (currentTransport() != asker.transport || !applicationRunningNow()) return;
        // LOAD carries the media itself; QUEUE_LOAD carries items, of which startIndex picks one.
        // Anything that is not a dictionary is answered with LOAD_FAILED.
        ns::Value loaded =
            legacyLoad ? payload.get("media")
                       : payload.get("items")[std::size_t(payload.get("startIndex").asInt())].get("media");
        if (!loaded.isDictionary()) {
            sendTo(c, asker.transport, asker.sender, castwire::kNamespaceMedia,
                   ns::Value::dict({{"type", "LOAD_FAILED"}, {"requestId", answerID(asker.requestID)}}));
            return;
        }
        {
            std::lock_guard lock(mutex);
            // Without keepsCustomData the stored media, and so every status and currentMedia(),
            // lacks customData.
            if (!options.keepsCustomData) loaded.remove("customData");
            ++mediaSessionID;
            ++loadsTaken;
            media = loaded;
            // playingSince is cleared first, so the state change below adds no time from a run
            // before the load, and the player starts at the requested currentTime.
            playingSince = -1;
            position = payload.get("currentTime").asDouble();
            setStateLocked("PLAYING");
        }
        // Rounded for the event: 29.6 is logged as "from 30 s"; 0 or less leaves the clause out.
        const double from = payload.get("currentTime").asDouble();
        event("playing " + ns::quotedInLog(loaded.get("metadata").get("title").asString()) + " (" +
              ns::quotedInLog(loaded.get("contentId").asString()) + ")" +
              (from > 0 ? " from " + std::to_string(int(std::lround(from))) + " s" : ""));
        reportMedia(c, asker);
        // Called after the status is queued, so the load is reported before any planned end.
        planEnd();
    }

    // A short episode ends when its player gets to kShortEpisodeLength.
    void planEnd() {
        // Ends are planned only under ShortEpisodes, and only for buffered media that is playing;
        // live streams never end by themselves.
        if (behaviour() != Behaviour::ShortEpisodes) return;
        double left = 0;
        std::uint64_t run = 0;
        {
            std::lock_guard lock(mutex);
            if (!media || state != "PLAYING" || media->get("streamType").asString() != "BUFFERED") return;
            // A player 3 s into an episode kShortEpisodeLength long ends kShortEpisodeLength - 3
            // seconds later; one already past that length ends on the next runDeferred.
            left = std::max(0.0, kShortEpisodeLength - positionLocked());
            run = playRun;
        }
        // The run captured above voids this end if the state changes meanwhile.
        after(left, [this, run] { finish(run); });
    }

    // The media played to its end (in the run of playing `run`, if given).
    void finish(std::optional<std::uint64_t> run) {
        // A run that no longer matches ends nothing; finishMedia passes no run, so it ends
        // whatever media is loaded.
        std::int64_t ended = 0;
        std::string transport;
        {
            std::lock_guard lock(mutex);
            if (!media || (run && *run != playRun)) return;
            ended = mediaSessionID;
            transport = transportID;
            forgetMediaLocked();
        }
        event("played to its end");
        const ns::Value status = idleStatus(ended, "FINISHED", 0);
        // Only joined clients hear the FINISHED status, with requestId 0, since no request asked
        // for it.
        for (auto& c : clients)
            if (c->fd >= 0 && c->joined) sendTo(*c, transport, "*", castwire::kNamespaceMedia, status);
    }

    // The player went idle: the media session's last status, with why.
    static ns::Value idleStatus(std::int64_t mediaSession, const char* reason, std::int64_t requestID) {
        // Reports the ended session, at position 0, with why it went idle; requestID 0 marks it
        // unsolicited.
        const ns::Value entry = ns::Value::dict({{"mediaSessionId", mediaSession},
                                                 {"playerState", "IDLE"},
                                                 {"idleReason", reason},
                                                 {"currentTime", 0},
                                                 {"repeatMode", "REPEAT_OFF"},
                                                 {"supportedMediaCommands", 15}});
        return ns::Value::dict({{"type", "MEDIA_STATUS"}, {"requestId", requestID}, {"status", ns::Value::array({entry})}});
    }

    // RefusePause answers a pause with INVALID_PLAYER_STATE, and LatePause answers it only after
    // kPastBoundDelay. PausePlaysOn answers with PLAYING; PLAY always asks for PLAYING.
    void answerPlayback(Client& c, const Asker& asker, bool pause, std::int64_t session, Behaviour mode) {
        if (pause && mode == Behaviour::RefusePause) {
            event("refused to pause");
            sendTo(c, asker.transport, asker.sender, castwire::kNamespaceMedia,
                   ns::Value::dict({{"type", "INVALID_PLAYER_STATE"}, {"requestId", answerID(asker.requestID)}}));
            return;
        }
        if (pause && mode == Behaviour::LatePause) {
            event("answers the pause in " + std::to_string(int(kPastBoundDelay)) + " s");
            // When the delay is up, playOrPause checks the session afresh, so a load or stop
            // meanwhile makes the late pause an INVALID_REQUEST.
            later(kPastBoundDelay, asker.client,
                  [this, asker, session](Client& late) { playOrPause(late, asker, "PAUSED", session); });
            return;
        }
        // A receiver that cannot pause a live stream answers with what it
        // does: it plays on.
        playOrPause(c, asker, pause && mode != Behaviour::PausePlaysOn ? "PAUSED" : "PLAYING", session);
    }

    // Answers a request naming no current media session, through answerID like every other answer.
    void refuseUnknownSession(Client& c, const Asker& asker) {
        sendTo(c, asker.transport, asker.sender, castwire::kNamespaceMedia,
               ns::Value::dict({{"type", "INVALID_REQUEST"},
                                {"requestId", answerID(asker.requestID)},
                                {"reason", "INVALID_MEDIA_SESSION_ID"}}));
    }

    void playOrPause(Client& c, const Asker& asker, const std::string& newState, std::int64_t session) {
        bool known = false;
        std::string before;
        {
            std::lock_guard lock(mutex);
            // The session must be current and belong to the running application on the asker's
            // transport; otherwise the state is left as it was.
            known = media && session == mediaSessionID && appRunning && transportID == asker.transport;
            before = state;
            if (known) setStateLocked(newState);
        }
        if (!known) {
            refuseUnknownSession(c, asker);
            return;
        }
        // PLAYING after PAUSED is logged as "resumed"; any other PLAYING, including PausePlaysOn,
        // as "plays on".
        event(newState == "PLAYING" ? (before == "PAUSED" ? "resumed" : "plays on") : "paused");
        reportMedia(c, asker);
        // The state change voided any end planned before, so a new one is planned for this run.
        planEnd();
    }

    // The media session ends: the player goes idle, and says so once with
    // the session's identifier and why.
    void stopMedia(Client& c, const Asker& asker, std::int64_t sessionID) {
        // Media session identifiers start at 1, so 0 here means no matching session was stopped.
        std::int64_t stopped = 0;
        {
            std::lock_guard lock(mutex);
            if (media && sessionID == mediaSessionID) {
                stopped = mediaSessionID;
                forgetMediaLocked();
            }
        }
        if (!stopped) {
            refuseUnknownSession(c, asker);
            return;
        }
        event("media stopped");
        // The asker's CANCELLED status answers its request; every other joined client gets the
        // same status with requestId 0.
        sendTo(c, asker.transport, asker.sender, castwire::kNamespaceMedia,
               idleStatus(stopped, "CANCELLED", answerID(asker.requestID)));
        for (auto& other : clients)
            if (other.get() != &c && other->fd >= 0 && other->joined)
                sendTo(*other, asker.transport, "*", castwire::kNamespaceMedia, idleStatus(stopped, "CANCELLED", 0));
    }

    bool applicationRunningNow() {
        std::lock_guard lock(mutex);
        return appRunning;
    }

    int loadsTakenNow() {
        std::lock_guard lock(mutex);
        return loadsTaken;
    }

    // Clients are unjoined before the lock is taken, because the client list is the server
    // thread's; this must run on that thread.
    void stopApp() {
        for (auto& c : clients) c->joined = false;
        std::lock_guard lock(mutex);
        appRunning = false;
        forgetMediaLocked();
    }

    // Accepts until accept4 fails, which on the non-blocking listener includes having no
    // connection left, so one readable event takes every pending one.
    void accept() {
        for (;;) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;
            auto c = std::make_unique<Client>();
            c->id = ++clientCounter;
            c->fd = fd;
            c->ssl = SSL_new(context);
            SSL_set_fd(c->ssl, fd);
            // The handshake itself runs in serve, as the socket becomes ready.
            SSL_set_accept_state(c->ssl);
            {
                std::lock_guard lock(mutex);
                ++connections;
                ++open;
            }
            clients.push_back(std::move(c));
        }
    }

    // Reads, answers and writes for one client; false when it is done.
    bool serve(Client& c) {
        // A handshake that would block keeps the client for a later pass; any other failure drops
        // it. Nothing is read before the handshake completes.
        if (!c.handshaken) {
            const int rc = SSL_do_handshake(c.ssl);
            if (rc != 1) {
                const int e = SSL_get_error(c.ssl, rc);
                return e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE;
            }
            c.handshaken = true;
        }
        char buffer[16 * 1024];
        // Reads until TLS would block, feeding the reader and answering every whole record it
        // yields.
        for (;;) {
            const int n = SSL_read(c.ssl, buffer, sizeof buffer);
            if (n <= 0) {
                const int e = SSL_get_error(c.ssl, n);
                if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) break;
                return false;
            }
            c.reader.feed(std::string_view(buffer, std::size_t(n)));
            while (auto record = c.reader.next()) {
                auto message = castwire::decodeRecord(*record);
                // A record that does not decode as a cast message, or a sender over its allowance,
                // ends the client at once.
                if (!message || !handle(c, *message, record->size())) return false;
            }
            if (c.reader.failed()) return false;
        }
        // Checked after this pass's answers are queued and before the flood adds more.
        if (c.unread() > kMaxQueuedMessages) {
            event("dropped a sender that stopped reading");
            return false;
        }
        refillFlood(c);
        if (!flush(c)) return false;
        return !c.closing;
    }

    // Writes one message per SSL_write, and keeps the rest of a message partly written at the
    // front of the queue for the next write.
    bool flush(Client& c) {
        while (!c.out.empty()) {
            std::string& next = c.out.front();
            const int n = SSL_write(c.ssl, next.data(), int(next.size()));
            if (n <= 0) {
                const int e = SSL_get_error(c.ssl, n);
                // Would-block keeps the client with its output queued; run asks for POLLOUT while
                // any is left.
                return e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE;
            }
            c.outBytes -= std::size_t(n);
            next.erase(0, std::size_t(n));
            if (next.empty()) c.out.pop_front();
        }
        return true;
    }

    // Reaches only handshaken, open clients, and flushes at once; a client whose write fails is
    // dropped and erased at the end of the pass.
    void broadcast(const std::function<void(Client&)>& each) {
        for (auto& c : clients)
            if (c->fd >= 0 && c->handshaken) {
                each(*c);
                if (!flush(*c)) drop(*c);
            }
    }

    void run() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        // SIGPIPE is blocked on this thread, so writing to a sender that has gone away fails the
        // write instead of ending the process.
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        for (;;) {
            // Index 0 is the listener and 1 the eventfd; client events only end the wait, since
            // serve visits every open client each pass.
            std::vector<pollfd> fds = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
            for (auto& c : clients) {
                short events = POLLIN;
                // POLLOUT only while output or a flood is pending; asking for it always would make
                // poll return at once on every pass.
                if (!c->out.empty() || c->floodLeft > 0) events |= POLLOUT;
                fds.push_back({c->fd, events, 0});
            }
            // Any poll error but an interrupted call ends the thread.
            if (::poll(fds.data(), fds.size(), pollTimeout()) < 0 && errno != EINTR) return;
            if (fds[1].revents & POLLIN) {
                std::uint64_t n = 0;
                // Empties the eventfd counter, so that several writes wake poll once and it stops
                // being readable.
                [[maybe_unused]] const auto r = ::read(wake, &n, sizeof n);
            }
            std::deque<std::function<void()>> todo;
            {
                std::lock_guard lock(mutex);
                // Checked after every wake, so stop is seen within one pass; commands still queued
                // then never run.
                if (stopping) return;
                // Commands run outside the lock, since the Server methods they call take it
                // themselves.
                todo.swap(commands);
            }
            for (auto& command : todo) command();
            runDeferred();
            if (fds[0].revents & POLLIN) accept();
            for (std::size_t i = 0; i < clients.size(); ++i) {
                auto& c = *clients[i];
                if (c.fd >= 0 && !serve(c)) drop(c);
            }
            std::erase_if(clients, [](const std::unique_ptr<Client>& c) { return c->fd < 0; });
        }
    }

    // The way other threads act on clients: the block runs on the server thread at its next pass,
    // woken by the eventfd write.
    void command(std::function<void()> block) {
        {
            std::lock_guard lock(mutex);
            commands.push_back(std::move(block));
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wake, &one, sizeof one);
    }
};

FakeCastReceiver::FakeCastReceiver() : FakeCastReceiver(Options{}) {}

FakeCastReceiver::FakeCastReceiver(Options options) : options_(std::move(options)) {}

FakeCastReceiver::~FakeCastReceiver() { stop(); }

// Does nothing when already started. Builds the certificate, TLS context, listener and eventfd in
// that order; on a failure it returns false with `error` set, and the unstarted Server, destroyed
// on return, closes what was opened. The thread starts last.
bool FakeCastReceiver::start(std::string& error) {
    if (server_) return true;
    auto server = std::make_unique<Server>();
    server->options = options_;
    auto certificate = SelfSignedCertificate::create("fake-cast-receiver", &error);
    if (!certificate) return false;
    server->context = SSL_CTX_new(TLS_server_method());
    if (!server->context) {
        error = "TLS: " + sslErrorText();
        return false;
    }
    // Refuses TLS versions older than 1.2.
    SSL_CTX_set_min_proto_version(server->context, TLS1_2_VERSION);
    std::unique_ptr<BIO, decltype(&BIO_free)> certBio(
        BIO_new_mem_buf(certificate->certificatePEM.data(), int(certificate->certificatePEM.size())), &BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(BIO_new_mem_buf(certificate->keyPEM.data(), int(certificate->keyPEM.size())),
                                                     &BIO_free);
    X509* cert = PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr);
    const bool loaded = cert && key && SSL_CTX_use_certificate(server->context, cert) == 1 &&
                        SSL_CTX_use_PrivateKey(server->context, key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!loaded) {
        error = "TLS certificate: " + sslErrorText();
        return false;
    }

    server->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding to port 0 lets the system choose a free port, which getsockname reads back.
    if (server->listener < 0 || ::bind(server->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(server->listener, 16) != 0 ||
        ::getsockname(server->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error = std::string("cannot listen on loopback: ") + std::strerror(errno);
        return false;
    }
    server->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (server->wake < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    port_ = ntohs(address.sin_port);
    Server* raw = server.get();
    // The raw pointer stays valid after the move below, because moving the unique_ptr moves no
    // Server.
    server->thread = std::thread([raw] { raw->run(); });
    server_ = std::move(server);
    return true;
}

// Sets stopping under the mutex, wakes the thread and joins it before the Server is destroyed, so
// its destructor runs with no thread left touching the clients.
void FakeCastReceiver::stop() {
    if (!server_) return;
    {
        std::lock_guard lock(server_->mutex);
        server_->stopping = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(server_->wake, &one, sizeof one);
    if (server_->thread.joinable()) server_->thread.join();
    server_.reset();
}

std::string FakeCastReceiver::configuredEntry() const {
    return options_.friendlyName + "=127.0.0.1:" + std::to_string(port_);
}

sdk::CastDevice FakeCastReceiver::device() const {
    sdk::CastDevice device;
    device.host = "127.0.0.1";
    device.port = port_;
    // The identifier is derived from the name and address, as for a receiver from the configured
    // list.
    device.deviceID = sdk::configuredDeviceID(options_.friendlyName, device.address());
    device.friendlyName = options_.friendlyName;
    device.configured = true;
    return device;
}

// Kept in options_ as well, so a later start uses it; a running server takes it at once, under its
// mutex.
void FakeCastReceiver::setBehaviour(Behaviour behaviour) {
    options_.behaviour = behaviour;
    if (!server_) return;
    std::lock_guard lock(server_->mutex);
    server_->options.behaviour = behaviour;
}

void FakeCastReceiver::setKeepsCustomData(bool keeps) {
    options_.keepsCustomData = keeps;
    if (!server_) return;
    std::lock_guard lock(server_->mutex);
    server_->options.keepsCustomData = keeps;
}

// Before start there is no server, so the handler is not kept; set it after start.
void FakeCastReceiver::setEventHandler(EventHandler handler) {
    if (!server_) return;
    std::lock_guard lock(server_->mutex);
    server_->events = std::move(handler);
}

// Only the messages still kept, the newest up to kKeptMessages and kKeptBytes.
std::vector<FakeCastReceiver::Message> FakeCastReceiver::received() const {
    if (!server_) return {};
    std::lock_guard lock(server_->mutex);
    std::vector<Message> out;
    out.reserve(server_->kept.size());
    for (const auto& [message, bytes] : server_->kept) out.push_back(message);
    return out;
}

// Counts every message of the type received, even those trimmed from kept; 0 for a type past the
// count's limits.
std::size_t FakeCastReceiver::countOfType(const std::string& type) const {
    if (!server_) return 0;
    std::lock_guard lock(server_->mutex);
    auto it = server_->counts.find(type);
    return it == server_->counts.end() ? 0 : it->second;
}

// Filters the kept messages, so unlike countOfType it sees only the most recent ones.
std::vector<FakeCastReceiver::Message> FakeCastReceiver::receivedOfType(const std::string& type) const {
    std::vector<Message> out;
    for (auto& m : received())
        if (m.type() == type) out.push_back(m);
    return out;
}

std::size_t FakeCastReceiver::connectionCount() const {
    if (!server_) return 0;
    std::lock_guard lock(server_->mutex);
    return server_->connections;
}

std::size_t FakeCastReceiver::openConnections() const {
    if (!server_) return 0;
    std::lock_guard lock(server_->mutex);
    return server_->open;
}

std::optional<ns::Value> FakeCastReceiver::currentMedia() const {
    if (!server_) return std::nullopt;
    std::lock_guard lock(server_->mutex);
    return server_->media;
}

std::string FakeCastReceiver::playerState() const {
    if (!server_) return "IDLE";
    std::lock_guard lock(server_->mutex);
    return server_->state;
}

// Read live: it grows while the player plays, with the process clock.
double FakeCastReceiver::position() const {
    if (!server_) return 0;
    std::lock_guard lock(server_->mutex);
    return server_->positionLocked();
}

bool FakeCastReceiver::applicationRunning() const {
    if (!server_) return false;
    std::lock_guard lock(server_->mutex);
    return server_->appRunning;
}

// Runs on the server thread; with sayGoodbye a handshaken client is sent a TLS close notice before
// its socket closes.
void FakeCastReceiver::closeConnections(bool sayGoodbye) {
    if (!server_) return;
    Server* s = server_.get();
    s->command([s, sayGoodbye] {
        for (auto& c : s->clients) {
            if (sayGoodbye && c->ssl && c->handshaken) SSL_shutdown(c->ssl);
            s->drop(*c);
        }
    });
}

// Queues the same raw bytes, which are no encoded frame, to every handshaken client, and flushes
// them at once.
void FakeCastReceiver::sendGarbage() {
    if (!server_) return;
    Server* s = server_.get();
    s->command([s] { s->broadcast([](Client& c) { c.queue(std::string("\x00\x00\x00\x04\x08\x00\xff\x07", 8)); }); });
}

// Ends the application as if the receiver had stopped it, then tells every handshaken client the
// receiver status with no application, unsolicited.
void FakeCastReceiver::stopApplication() {
    if (!server_) return;
    Server* s = server_.get();
    s->command([s] {
        s->stopApp();
        const ns::Value status = s->receiverStatus(0);
        s->broadcast([&](Client& c) {
            c.queue(castwire::encodeFrame(
                castwire::jsonMessage(kFakeReceiverPlatformID, "*", castwire::kNamespaceReceiver, status)));
        });
    });
}

}  // namespace vantuo::test

namespace vantuo::test {

// Ends the loaded media whatever run it is in, and tells joined clients it finished.
void FakeCastReceiver::finishMedia() {
    if (!server_) return;
    Server* s = server_.get();
    s->command([s] { s->finish(std::nullopt); });
}

// Pings every handshaken client from the platform; holding media replies does not hold pings,
// which are heartbeat messages.
void FakeCastReceiver::ping() {
    if (!server_) return;
    Server* s = server_.get();
    s->command([s] {
        s->broadcast([&](Client& c) {
            s->sendTo(c, kFakeReceiverPlatformID, "*", castwire::kNamespaceHeartbeat, ns::Value::dict({{"type", "PING"}}));
        });
    });
}

}  // namespace vantuo::test

namespace vantuo::test {

// Only clients connected and handshaken when the command runs take the flood, and a new flood
// replaces one in progress; serve then sends it in chunks.
void FakeCastReceiver::flood(Flood kind, std::size_t count) {
    if (!server_) return;
    Server* s = server_.get();
    s->command([s, kind, count] {
        for (auto& c : s->clients)
            if (c->fd >= 0 && c->handshaken) {
                c->flood = kind;
                c->floodLeft = count;
                c->floodFrame.clear();
            }
    });
}

// Takes effect for the next media answer, without waiting for the server thread, since sendTo
// reads the flag under the mutex.
void FakeCastReceiver::holdMediaReplies() {
    if (!server_) return;
    std::lock_guard lock(server_->mutex);
    server_->holding = true;
}

// Stops holding at once, then on the server thread queues each client's held frames behind what it
// already has, reversed and or doubled if asked, and flushes them.
void FakeCastReceiver::releaseMediaReplies(bool reversed, bool twice) {
    if (!server_) return;
    {
        std::lock_guard lock(server_->mutex);
        server_->holding = false;
    }
    Server* s = server_.get();
    s->command([s, reversed, twice] {
        s->broadcast([&](Client& c) {
            if (reversed) std::reverse(c.held.begin(), c.held.end());
            for (const auto& frame : c.held) {
                c.queue(frame);
                if (twice) c.queue(frame);
            }
            c.held.clear();
        });
    });
}

}  // namespace vantuo::test
