/*
 * Runs a loopback TCP server that plays a scripted exchange on each connection, for tests of HTTP
 * and ICY clients. Script only collects an ordered list of Steps. The constructor binds an
 * ephemeral port and starts acceptLoop, which hands each accepted socket to serve on a worker
 * thread of its own. serve takes the default script, or, after reading the first request, the one
 * registered for its path, and runs the steps in order until one fails or ends the connection.
 * mutex_ guards scripts, gates, recorded requests, workers and open descriptors, and changed_
 * wakes gate waits and delays; every blocking loop rechecks stopping_ at least every 100 ms so the
 * destructor can join all threads.
 */
#include "support/icy/ScriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace vantuo::test::icy {

namespace {

// Once the buffered head grows past this without a blank line, readRequest gives up on the
// connection.
constexpr std::size_t kMaxHead = 64 * 1024;
// A larger Content-Length is clamped to this, so one header value cannot make the server wait for,
// or hold, more than 16 MiB.
constexpr std::size_t kMaxBody = 16 * 1024 * 1024;

// Header names compare case-insensitively with equal lengths required first; bytes pass through
// unsigned char because tolower on a negative char is undefined.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Strips spaces and tabs at both ends, so " a b\t" gives "a b"; an all-blank string gives an empty
// one.
std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// Scans in arrival order, so with repeated headers the first one wins.
std::optional<std::string> Request::header(const std::string& name) const {
    for (const auto& [n, v] : headers) {
        if (equalsIgnoringCase(n, name)) return v;
    }
    return std::nullopt;
}

// --- Script -----------------------------------------------------------------

Script& Script::readRequest() {
    // Each builder appends one Step and returns *this so calls chain, as in
    // Script().readRequest().send(x).close(); steps run in the order they were added.
    steps_.push_back({Step::ReadRequest, {}, {}});
    return *this;
}
Script& Script::send(std::string bytes) {
    steps_.push_back({Step::Send, std::move(bytes), {}});
    return *this;
}
Script& Script::waitFor(std::string gate) {
    steps_.push_back({Step::WaitFor, std::move(gate), {}});
    return *this;
}
Script& Script::delay(std::chrono::milliseconds ms) {
    steps_.push_back({Step::Delay, {}, ms});
    return *this;
}
Script& Script::stall() {
    steps_.push_back({Step::Stall, {}, {}});
    return *this;
}
Script& Script::close() {
    steps_.push_back({Step::Close, {}, {}});
    return *this;
}
Script& Script::drop() {
    steps_.push_back({Step::Drop, {}, {}});
    return *this;
}
Script& Script::dropUnread() {
    steps_.push_back({Step::DropUnread, {}, {}});
    return *this;
}

// head("HTTP/1.0 200 OK", {"A: b"}) gives "HTTP/1.0 200 OK\r\nA: b\r\n\r\n"; the final empty line
// ends the head.
std::string Script::head(const std::string& statusLine, const std::vector<std::string>& headers) {
    std::string text = statusLine + "\r\n";
    for (const auto& h : headers) text += h + "\r\n";
    return text + "\r\n";
}

Script Script::icy(const std::vector<std::string>& headers) {
    Script s;
    s.readRequest().send(head("ICY 200 OK", headers));
    return s;
}

std::string Script::titleFlood(const std::string& audio, std::size_t titles, const std::string& prefix) {
    // Block i is audio bytes [16i, 16i+16) followed by one metadata block, so the client must be
    // told icy-metaint 16.
    constexpr std::size_t kInterval = 16;
    std::string body;
    for (std::size_t i = 0; i < titles; ++i) {
        // substr throws std::out_of_range once i*16 passes audio's length, so audio needs at least
        // titles*16 bytes; a shorter final slice is taken as it is.
        body += audio.substr(i * kInterval, kInterval);
        const std::string text = "StreamTitle='" + prefix + std::to_string(i) + "';";
        // The length byte counts 16-byte units, rounded up: "StreamTitle='t0';" is 17 characters,
        // so units is 2, the block is 32 bytes and 15 NULs pad it.
        const std::size_t units = (text.size() + 15) / 16;
        body += char(units) + text + std::string(units * 16 - text.size(), '\0');
    }
    // A last audio slice follows the final title, so that title block is not the end of the
    // stream.
    return body + audio.substr(titles * kInterval, kInterval);
}

Script Script::http(const std::vector<std::string>& headers) {
    Script s;
    s.readRequest().send(head("HTTP/1.0 200 OK", headers));
    return s;
}

// The reason text is "Redirect" whatever the status; Content-Length 0 and Connection: close,
// followed by the close step, tell the client no body follows.
Script Script::redirect(int status, const std::string& location) {
    Script s;
    s.readRequest()
        .send(head("HTTP/1.1 " + std::to_string(status) + " Redirect",
                   {"Location: " + location, "Content-Length: 0", "Connection: close"}))
        .close();
    return s;
}

// --- ScriptedServer -----------------------------------------------------------

ScriptedServer::ScriptedServer() {
    // SOCK_CLOEXEC keeps the listening socket out of processes the tests start.
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("scripted server: socket failed");
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Bound to loopback only; port 0 lets the kernel pick a free port, which getsockname then
    // reads back into port_.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("scripted server: bind/listen failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The accept thread starts last, after port_ is set and the socket is listening.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

ScriptedServer::~ScriptedServer() {
    // stopping_ is set first, so that every loop polling with a 100 ms timeout sees it; shutting
    // down the listening socket and each open connection makes blocked recv and send calls return.
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    {
        std::lock_guard lock(mutex_);
        for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
    }
    // Wakes workers waiting on a gate or sleeping in a delay, since their predicates also test
    // stopping_.
    changed_.notify_all();
    // The accept thread is joined before workers_ is taken, because until it exits it may still
    // append a worker.
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        // Swapped under the lock but joined outside it: each worker locks mutex_ to erase its
        // descriptor before it ends, and would deadlock against a join made while holding it.
        workers.swap(workers_);
    }
    for (auto& w : workers) w.join();
    ::close(listenFd_);
}

std::string ScriptedServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void ScriptedServer::on(const std::string& path, Script script) {
    std::lock_guard lock(mutex_);
    // Replaces any earlier script for the same path; serve looks the key up by the request target
    // cut at "?".
    scripts_[path] = std::move(script);
}

void ScriptedServer::setDefault(Script script) {
    std::lock_guard lock(mutex_);
    defaultScript_ = std::move(script);
}

void ScriptedServer::open(const std::string& gate) {
    {
        std::lock_guard lock(mutex_);
        // Gates are never closed again, so a waitFor reached after open passes at once.
        openGates_.insert(gate);
    }
    changed_.notify_all();
}

std::vector<Request> ScriptedServer::requests() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller may read it while connections keep adding requests.
    return requests_;
}

std::size_t ScriptedServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void ScriptedServer::acceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 100 ms poll timeout is what lets the loop notice stopping_ without a pending
        // connection.
        if (::poll(&p, 1, 100) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // TCP_NODELAY makes each small send leave at once instead of being held back to coalesce.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // A cap of 0 or less leaves the kernel default; the value is read per accept, so it only
        // affects later connections.
        if (const int bytes = sendBufferBytes_.load(); bytes > 0) ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
        ++connections_;
        // stopping_ is checked under the same lock the destructor takes to swap workers_, so a
        // worker is either seen and joined, or never started.
        std::lock_guard lock(mutex_);
        if (stopping_) {
            ::close(fd);
            break;
        }
        openFds_.insert(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

// Reads until the head's blank line, parses it, then reads a Content-Length body; bytes past the
// request stay in buffer for the next readRequest on the same connection.
bool ScriptedServer::readRequest(int fd, std::string& buffer, Request& request) {
    std::size_t headEnd;
    char chunk[4096];
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        // False when the head outgrows kMaxHead with no blank line yet, or the server is stopping.
        if (buffer.size() > kMaxHead || stopping_) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        // recv returns 0 when the peer has closed and a negative value on error; both end the
        // read.
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    // raw keeps the request line and each header line with its CRLF, but not the final empty line.
    request.raw = buffer.substr(0, headEnd + 2);
    // Drops the head, blank line included, leaving only what followed it.
    buffer.erase(0, headEnd + 4);

    std::size_t lineStart = 0;
    bool first = true;
    while (lineStart < request.raw.size()) {
        const auto lineEnd = request.raw.find("\r\n", lineStart);
        // raw always ends in CRLF, so every line, the last included, finds its end.
        const std::string line = request.raw.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        if (first) {
            first = false;
            // "GET /a?b HTTP/1.1" gives method "GET" and target "/a?b", split at the first two
            // spaces.
            const auto sp1 = line.find(' ');
            const auto sp2 = line.find(' ', sp1 + 1);
            request.method = line.substr(0, sp1);
            request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
            continue;
        }
        const auto colon = line.find(':');
        // Lines without a colon are skipped and not recorded as headers.
        if (colon == std::string::npos) continue;
        request.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    if (auto length = request.header("Content-Length")) {
        // strtoull reads a non-numeric value as 0, which gives an empty body.
        const std::size_t want = std::min<std::size_t>(std::strtoull(length->c_str(), nullptr, 10), kMaxBody);
        while (buffer.size() < want && !stopping_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            // A peer that closes early leaves a short body: whatever arrived is kept.
            if (n <= 0) break;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        request.body = buffer.substr(0, want);
        // buffer may hold fewer than want bytes after an early close, hence the min.
        buffer.erase(0, std::min(want, buffer.size()));
    }
    return true;
}

bool ScriptedServer::sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (stopping_) return false;
        // Small pieces, so bytesSent() follows what the peer really took.
        const std::size_t piece = std::min<std::size_t>(bytes.size() - sent, 64 * 1024);
        // MSG_NOSIGNAL makes a write to a closed peer fail with an error rather than raise SIGPIPE
        // in the test process.
        const ssize_t n = ::send(fd, bytes.data() + sent, piece, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
        // Counts bytes the kernel accepted, summed across every connection.
        bytesSent_ += static_cast<std::size_t>(n);
    }
    return true;
}

bool ScriptedServer::waitGate(const std::string& gate) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before waiting, so a gate already open passes without a notify.
    changed_.wait(lock, [&] { return stopping_ || openGates_.count(gate) > 0; });
    // False only when the server is stopping, which ends the script.
    return !stopping_;
}

bool ScriptedServer::sleepFor(std::chrono::milliseconds ms) {
    std::unique_lock lock(mutex_);
    // wait_for with a predicate returns true when stopping_ became true, so the negation is true
    // only when the whole delay passed.
    return !changed_.wait_for(lock, ms, [&] { return stopping_.load(); });
}

void ScriptedServer::stallUntilPeerCloses(int fd) {
    char sink[4096];
    while (!stopping_) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        // Whatever the peer sends is read and thrown away; recv returning 0 (peer closed) or an
        // error ends the stall.
        if (::recv(fd, sink, sizeof sink, 0) <= 0) return;
    }
}

bool ScriptedServer::waitUntilReadable(int fd) {
    while (!stopping_) {
        pollfd p{fd, POLLIN, 0};
        // Returns once the socket becomes readable, which includes the peer closing it, and reads
        // nothing.
        if (::poll(&p, 1, 100) > 0) return true;
    }
    return false;
}

void ScriptedServer::serve(int fd) {
    std::string buffer;
    std::optional<Script> script;
    {
        std::lock_guard lock(mutex_);
        // A copy taken under the lock, so later on or setDefault calls do not change a connection
        // that is already running.
        script = defaultScript_;
    }
    // Scripts chosen by path read the request first; the default script may
    // also act before reading (a server that answers at once).
    Request request;
    bool requestRead = false;
    auto startsWithRead = [](const Script& s) {
        return !s.steps().empty() && s.steps().front().kind == Script::Step::ReadRequest;
    };
    // The request is read first when there is no default, or when the default starts by reading;
    // only after that read can a script be chosen by path.
    if (!script || startsWithRead(*script)) {
        if (readRequest(fd, buffer, request)) {
            requestRead = true;
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            // "/stream?x=1" looks up "/stream".
            const std::string path = request.target.substr(0, request.target.find('?'));
            // With no script for the path the default stays, and it may be empty.
            if (auto it = scripts_.find(path); it != scripts_.end()) script = it->second;
        } else {
            // A failed first read leaves no script, so the connection is just closed.
            script.reset();
        }
    }

    bool aborted = false;
    if (script) {
        bool firstRead = true;
        for (const Script::Step& step : script->steps()) {
            bool ok = true;
            switch (step.kind) {
                case Script::Step::ReadRequest:
                    // The first ReadRequest step is already met by the request read above; any
                    // later one reads a further request on the same connection, starting from what
                    // is left in buffer.
                    if (firstRead && requestRead) {
                        firstRead = false;
                        break;
                    }
                    firstRead = false;
                    {
                        Request next;
                        ok = readRequest(fd, buffer, next);
                        if (ok) {
                            std::lock_guard lock(mutex_);
                            requests_.push_back(next);
                        }
                    }
                    break;
                case Script::Step::Send:
                    ok = sendAll(fd, step.data);
                    break;
                case Script::Step::WaitFor:
                    ok = waitGate(step.data);
                    break;
                case Script::Step::Delay:
                    ok = sleepFor(step.delay);
                    break;
                case Script::Step::Stall:
                    stallUntilPeerCloses(fd);
                    // Stall always ends the script, whether the peer closed or the server stopped.
                    ok = false;
                    break;
                case Script::Step::Close:
                    // Close stops the steps; the shutdown below then sends FIN.
                    ok = false;
                    break;
                case Script::Step::DropUnread:
                    // When the server stops before data arrives, this ends like Close, without the
                    // reset.
                    if (!waitUntilReadable(fd)) {
                        ok = false;
                        break;
                    }
                    [[fallthrough]];
                case Script::Step::Drop: {
                    // SO_LINGER on with a zero timeout makes close() send RST and discard unsent
                    // and unread data, instead of sending FIN.
                    linger hard{1, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                    // aborted skips the shutdown below, which would otherwise send a FIN ahead of
                    // the reset.
                    aborted = true;
                    ok = false;
                    break;
                }
            }
            // Any step that is not ok ends the script; the remaining steps never run.
            if (!ok) break;
        }
    }
    // Half-closing the write side sends FIN while the socket can still take bytes the peer sends.
    if (!aborted) ::shutdown(fd, SHUT_WR);
    {
        std::lock_guard lock(mutex_);
        // Removed from openFds_ before close, so the destructor never calls shutdown on a
        // descriptor number the system has already reused.
        openFds_.erase(fd);
    }
    ::close(fd);
    // Counted after close, so finishedConnections covers only sockets already closed.
    ++finished_;
}

}  // namespace vantuo::test::icy
