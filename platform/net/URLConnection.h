#pragma once

#include <memory>
#include <optional>

#include "foundation/DispatchQueue.h"
#include "foundation/Error.h"
#include "foundation/Value.h"
#include "net/CurlEngine.h"
#include "net/HTTPURLResponse.h"
#include "net/URLRequest.h"

namespace net {

class URLConnection;

// What a streaming connection tells its owner, on the connection's queue (the
// main run loop unless chosen otherwise), in this order: any number of
// willSendRequest for redirects, one didReceiveResponse, any number of
// didReceiveData, then exactly one of didFailWithError or didFinishLoading.
// Nothing arrives after cancel(). Exceptions thrown here are caught and
// logged; they never reach the run loop.
class URLConnectionDelegate {
public:
    virtual ~URLConnectionDelegate() = default;

    // A redirect (301, 302, 303, 307, 308 with a Location that makes an
    // address): `request` is the request the connection proposes (the
    // original with the new address; GET without body after 303, and after
    // 301/302 of a POST). Return it, or another request, to follow; return
    // nothing to take the redirect response as the answer (it then arrives
    // as didReceiveResponse). The owner may also cancel() here and start a
    // connection of its own. Only http and https are followed: returning
    // another scheme fails the connection with kURLErrorUnsupportedURL; more
    // than RedirectChain::kMaxHops followed redirects fail it with
    // kURLErrorHTTPTooManyRedirects.
    virtual std::optional<URLRequest> willSendRequest(URLConnection& connection, const URLRequest& request,
                                                      const HTTPURLResponse* redirectResponse);
    // The response head: status (any, also 4xx and 5xx) and header fields,
    // looked up ignoring case. An "ICY 200 OK" status line arrives as status
    // 200 with httpVersion() "ICY"; an ICY header block inside the body is
    // left in the body, as the server sent it.
    virtual void didReceiveResponse(URLConnection& connection, const HTTPURLResponse& response);
    virtual void didReceiveData(URLConnection& connection, const ns::Data& data);
    // NSURLErrorDomain: kURLErrorTimedOut (-1001) after the request's idle
    // time-out, kURLErrorNetworkConnectionLost when the server drops the
    // connection, kURLErrorCannotConnectToHost, kURLErrorCannotFindHost, ...
    virtual void didFailWithError(URLConnection& connection, const ns::Error& error);
    virtual void didFinishLoading(URLConnection& connection);
};

// Counts the redirects of one chain of requests. A chain stops after
// kMaxHops; owners that follow redirects by starting connections of their own
// keep one of these across them.
class RedirectChain {
public:
    static constexpr int kMaxHops = 10;

    // Records one more hop; false when it would be hop kMaxHops + 1 (the
    // count then stays at the limit).
    bool recordHop();
    // Whether the chain may go on to `next`: the error that ends it when the
    // address is not http or https, or when the hop is one too many;
    // nothing (and the hop recorded) otherwise.
    std::optional<ns::Error> admit(const ns::URL& next);
    int hops() const { return hops_; }
    void reset() { hops_ = 0; }

private:
    int hops_ = 0;
};

// A streaming HTTP connection (the platform's URL connection): one request,
// its response delivered piece by piece as it arrives, for as long as the
// server sends. Made without starting; start() sends the request. The owner
// keeps the connection; dropping the last reference cancels it. A connection
// is used from its queue only (the main thread by default); the engine
// underneath is what is thread-safe.
class URLConnection : public std::enable_shared_from_this<URLConnection> {
public:
    static std::shared_ptr<URLConnection> create(URLRequest request, std::weak_ptr<URLConnectionDelegate> delegate,
                                                 ns::DispatchQueuePtr queue = nullptr,
                                                 CurlEngine* engine = nullptr);
    ~URLConnection();
    URLConnection(const URLConnection&) = delete;
    URLConnection& operator=(const URLConnection&) = delete;

    // Sends the request; later calls do nothing.
    void start();
    // Stops loading. No delegate message follows when called on the
    // connection's queue (from a delegate message, too).
    void cancel();
    // Stops and resumes reading from the server.
    void pause();
    void resume();

    const URLRequest& originalRequest() const { return originalRequest_; }
    // The request being loaded: after a followed redirect, the new one.
    const URLRequest& currentRequest() const { return currentRequest_; }
    bool isCancelled() const { return cancelled_; }

private:
    struct Bridge;
    friend struct Bridge;

    URLConnection(URLRequest request, std::weak_ptr<URLConnectionDelegate> delegate, ns::DispatchQueuePtr queue,
                  CurlEngine& engine);

    void send(const URLRequest& request);
    void handleResponse(const HTTPURLResponse& response);
    void handleData(const ns::Data& data);
    void handleComplete(const std::optional<ns::Error>& error);
    void fail(ns::Error error);
    std::shared_ptr<URLConnectionDelegate> delegateOrCancel();
    void stopTransfer();

    URLRequest originalRequest_;
    URLRequest currentRequest_;
    std::weak_ptr<URLConnectionDelegate> delegate_;
    ns::DispatchQueuePtr queue_;
    CurlEngine& engine_;
    std::shared_ptr<Bridge> bridge_;
    CurlEngine::TransferId transfer_ = 0;
    RedirectChain redirects_;
    bool started_ = false;
    bool cancelled_ = false;
    bool finished_ = false;
};

}  // namespace net
