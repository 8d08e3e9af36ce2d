/*
 * Drives one request through a transfer engine and relays its events to a delegate on the given
 * queue. Each transfer gets a Bridge that forwards engine events to handleResponse, handleData and
 * handleComplete only while the connection still exists. A redirect becomes a proposed request
 * that the delegate may accept or refuse; RedirectChain checks an accepted one before it is sent
 * as a new transfer. The flags started_, cancelled_ and finished_ make start, cancel and the final
 * delegate call happen at most once, and a delegate that has gone away cancels the load.
 */
#include "net/URLConnection.h"

#include "net/URLError.h"

#include <utility>

#include "net/Guarded.h"

namespace net {

namespace {

// Wraps a delegate call so that a throw is reported with the name of the call it came from.
template <class F>
void guardedConnectionCall(const char* what, F&& f) {
    detail::guarded("connection delegate threw in ", what, "", std::forward<F>(f));
}

using detail::urlError;

}  // namespace

// The default returns the proposed request unchanged, so redirects are followed unless a delegate
// overrides this.
std::optional<URLRequest> URLConnectionDelegate::willSendRequest(URLConnection&, const URLRequest& request,
                                                                 const HTTPURLResponse*) {
    return request;
}
void URLConnectionDelegate::didReceiveResponse(URLConnection&, const HTTPURLResponse&) {}
void URLConnectionDelegate::didReceiveData(URLConnection&, const ns::Data&) {}
void URLConnectionDelegate::didFailWithError(URLConnection&, const ns::Error&) {}
void URLConnectionDelegate::didFinishLoading(URLConnection&) {}

// Refuses once kMaxHops hops are recorded, so at most kMaxHops redirects are followed.
bool RedirectChain::recordHop() {
    if (hops_ >= kMaxHops) return false;
    ++hops_;
    return true;
}

// Checks the target first, so an unsupported URL fails without using up a hop.
std::optional<ns::Error> RedirectChain::admit(const ns::URL& next) {
    if (!isLoadableURL(next)) return urlError(ns::kURLErrorUnsupportedURL, "unsupported URL", next);
    if (!recordHop()) return urlError(ns::kURLErrorHTTPTooManyRedirects, "too many HTTP redirects", next);
    return std::nullopt;
}

// The engine's handler for the current transfer. It holds the connection
// weakly, so an owner that lets go of its connection cancels it.
struct URLConnection::Bridge : TransferHandler {
    std::weak_ptr<URLConnection> connection;

    void transferDidReceiveResponse(const HTTPURLResponse& response) override {
        if (auto c = connection.lock()) c->handleResponse(response);
    }
    void transferDidReceiveData(const ns::Data& data) override {
        if (auto c = connection.lock()) c->handleData(data);
    }
    void transferDidComplete(const std::optional<ns::Error>& error) override {
        if (auto c = connection.lock()) c->handleComplete(error);
    }
};

std::shared_ptr<URLConnection> URLConnection::create(URLRequest request, std::weak_ptr<URLConnectionDelegate> delegate,
                                                     ns::DispatchQueuePtr queue, CurlEngine* engine) {
    // A null queue means the main queue and a null engine the shared one. The private constructor
    // keeps every connection in a shared_ptr, which weak_from_this and shared_from_this require.
    return std::shared_ptr<URLConnection>(new URLConnection(std::move(request), std::move(delegate),
                                                            queue ? std::move(queue) : ns::DispatchQueue::main(),
                                                            engine ? *engine : CurlEngine::shared()));
}

URLConnection::URLConnection(URLRequest request, std::weak_ptr<URLConnectionDelegate> delegate,
                             ns::DispatchQueuePtr queue, CurlEngine& engine)
    : originalRequest_(request),
      currentRequest_(std::move(request)),
      delegate_(std::move(delegate)),
      queue_(std::move(queue)),
      engine_(engine) {}

URLConnection::~URLConnection() { stopTransfer(); }

void URLConnection::start() {
    // A second start, or a start after cancel, does nothing.
    if (started_ || cancelled_) return;
    started_ = true;
    send(currentRequest_);
}

void URLConnection::send(const URLRequest& request) {
    currentRequest_ = request;
    // Each transfer gets a fresh Bridge, so callbacks still arriving for a replaced transfer go to
    // a detached bridge.
    bridge_ = std::make_shared<Bridge>();
    bridge_->connection = weak_from_this();
    transfer_ = engine_.start(request, bridge_, queue_);
}

void URLConnection::stopTransfer() {
    if (transfer_) engine_.cancel(transfer_);
    transfer_ = 0;
    // Detaching the weak pointer means a bridge the engine still holds finds no connection if it
    // is called later.
    if (bridge_) bridge_->connection.reset();
    bridge_.reset();
}

void URLConnection::cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    stopTransfer();
}

void URLConnection::pause() {
    if (transfer_) engine_.pause(transfer_);
}

void URLConnection::resume() {
    if (transfer_) engine_.resume(transfer_);
}

std::shared_ptr<URLConnectionDelegate> URLConnection::delegateOrCancel() {
    if (cancelled_ || finished_) return nullptr;
    auto delegate = delegate_.lock();
    // Nobody is listening any more: stop reading.
    if (!delegate) cancel();
    return delegate;
}

void URLConnection::handleResponse(const HTTPURLResponse& response) {
    // Keeps the connection alive through the delegate calls, even if the delegate drops its last
    // reference meanwhile.
    auto self = shared_from_this();
    auto delegate = delegateOrCancel();
    if (!delegate) return;

    std::optional<ns::URL> target;
    if (response.isRedirect()) {
        if (auto location = response.valueForHTTPHeaderField("Location")) {
            target = currentRequest_.url().resolve(*location);
        }
    }
    if (target) {
        URLRequest proposed = currentRequest_;
        proposed.setURL(*target);
        const int status = response.statusCode();
        // A 303 always, and a 301 or 302 for a POST, become a bodiless GET. For example, a POST
        // answered by a 302 with a Location is re-sent as a GET without body, Content-Type or
        // Content-Length, while a 307 keeps its method and body.
        if (status == 303 || ((status == 301 || status == 302) && proposed.httpMethod() == "POST")) {
            proposed.setHTTPMethod("GET");
            proposed.setHTTPBody({});
            proposed.setValue(std::nullopt, "Content-Type");
            proposed.setValue(std::nullopt, "Content-Length");
        }
        std::optional<URLRequest> next;
        guardedConnectionCall("willSendRequest", [&] { next = delegate->willSendRequest(*this, proposed, &response); });
        // The delegate may have cancelled inside willSendRequest; nothing more is done then.
        if (cancelled_) return;
        // An absent result means the delegate refused the redirect, so the redirect response
        // itself falls through to didReceiveResponse.
        if (next) {
            // The old transfer stops before the hop is checked, so a refused hop ends the load
            // through fail with no transfer left running.
            stopTransfer();
            if (auto refused = redirects_.admit(next->url())) {
                fail(*refused);
                return;
            }
            send(*next);
            return;
        }
    }
    guardedConnectionCall("didReceiveResponse", [&] { delegate->didReceiveResponse(*this, response); });
}

void URLConnection::handleData(const ns::Data& data) {
    auto self = shared_from_this();
    auto delegate = delegateOrCancel();
    if (!delegate) return;
    guardedConnectionCall("didReceiveData", [&] { delegate->didReceiveData(*this, data); });
}

void URLConnection::handleComplete(const std::optional<ns::Error>& error) {
    auto self = shared_from_this();
    auto delegate = delegateOrCancel();
    // The engine is done with this transfer whether or not a delegate remains to hear of it.
    transfer_ = 0;
    if (!delegate) return;
    // Set before the call, so any later event finds delegateOrCancel returning null.
    finished_ = true;
    if (error) {
        guardedConnectionCall("didFailWithError", [&] { delegate->didFailWithError(*this, *error); });
    } else {
        guardedConnectionCall("didFinishLoading", [&] { delegate->didFinishLoading(*this); });
    }
}

// Reports a refused redirect once, like a failed completion, after stopping any transfer still
// running.
void URLConnection::fail(ns::Error error) {
    auto delegate = delegateOrCancel();
    stopTransfer();
    if (!delegate) return;
    finished_ = true;
    guardedConnectionCall("didFailWithError", [&] { delegate->didFailWithError(*this, error); });
}

}  // namespace net
