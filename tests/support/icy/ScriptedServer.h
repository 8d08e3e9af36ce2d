#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vantuo::test::icy {

// One request as the server read it.
struct Request {
    std::string method;
    std::string target;  // path and query as sent
    std::string raw;     // request line and header lines, as received
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // First header of that name, compared ignoring case.
    std::optional<std::string> header(const std::string& name) const;
};

// What the server does on one connection, step by step.
class Script {
public:
    struct Step {
        enum Kind { ReadRequest, Send, WaitFor, Delay, Stall, Close, Drop, DropUnread } kind;
        std::string data;  // bytes to send, or the gate's name
        std::chrono::milliseconds delay{0};
    };

    // Reads the request head (and a Content-Length body) and records it.
    Script& readRequest();
    // Sends the bytes exactly as given.
    Script& send(std::string bytes);
    // Waits until the test opens the gate (ScriptedServer::open).
    Script& waitFor(std::string gate);
    Script& delay(std::chrono::milliseconds ms);
    // Keeps the connection open without sending, until the peer closes it or
    // the server stops.
    Script& stall();
    // Orderly close (FIN). A script that runs out of steps closes too.
    Script& close();
    // Abortive close (RST), a connection that breaks.
    Script& drop();
    // Waits until the next request begins to arrive, then breaks the
    // connection without reading it: a server that closed an idle kept-alive
    // connection just as a request came, and never acted on it.
    Script& dropUnread();

    // Common heads. `headers` are "Name: value" lines without line ends.
    static std::string head(const std::string& statusLine, const std::vector<std::string>& headers = {});
    // readRequest, then an "ICY 200 OK" or "HTTP/1.0 200 OK" head.
    static Script icy(const std::vector<std::string>& headers = {});
    static Script http(const std::vector<std::string>& headers = {});
    // readRequest, a redirect head with the Location, close.
    static Script redirect(int status, const std::string& location);
    // A stream whose metadata interval is 16 bytes (icy-metaint: 16) with
    // a new title in every block ("<prefix>0", "<prefix>1", ...): `titles`
    // blocks of `audio` (16 bytes each, then a block more), a thousand
    // titles a second and more to a reader that keeps up.
    static std::string titleFlood(const std::string& audio, std::size_t titles, const std::string& prefix);

    const std::vector<Step>& steps() const { return steps_; }

private:
    std::vector<Step> steps_;
};

// A raw-socket HTTP/ICY server on a free loopback port. Each connection runs
// the script registered for its request's path (the part before "?"), or the
// default script, on a thread of its own; tests drive delays and gates, and
// read what was requested. Stops (and breaks every open connection) when
// destroyed.
class ScriptedServer {
public:
    ScriptedServer();
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port><path>".
    std::string url(const std::string& path = "/") const;

    // The script for requests whose path is `path`. A script that begins
    // without readRequest() runs as soon as the connection is accepted,
    // before the request is read, and is chosen by setDefault only.
    void on(const std::string& path, Script script);
    void setDefault(Script script);

    // Opens a gate for every waitFor of that name, now and later.
    void open(const std::string& gate);

    // Caps the kernel's send buffer of connections accepted from now on, so
    // that bytesSent() stays near what the peer has taken: an uncapped
    // loopback socket holds megabytes the peer never read.
    void setSendBufferBytes(int bytes) { sendBufferBytes_ = bytes; }

    std::vector<Request> requests() const;
    std::size_t requestCount() const;
    std::size_t connectionCount() const { return connections_.load(); }
    // Connections whose script has ended (closed, dropped, or peer gone).
    std::size_t finishedConnections() const { return finished_.load(); }
    // Bytes sent so far on all connections.
    std::size_t bytesSent() const { return bytesSent_.load(); }

private:
    void acceptLoop();
    void serve(int fd);
    bool readRequest(int fd, std::string& buffer, Request& request);
    bool sendAll(int fd, const std::string& bytes);
    bool waitGate(const std::string& gate);
    bool sleepFor(std::chrono::milliseconds ms);
    void stallUntilPeerCloses(int fd);
    bool waitUntilReadable(int fd);

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Script> scripts_;
    std::optional<Script> defaultScript_;
    std::set<std::string> openGates_;
    std::vector<Request> requests_;
    std::vector<std::thread> workers_;
    std::set<int> openFds_;

    std::atomic<std::size_t> connections_{0};
    std::atomic<std::size_t> finished_{0};
    std::atomic<std::size_t> bytesSent_{0};
    std::atomic<int> sendBufferBytes_{0};
};

}  // namespace vantuo::test::icy
