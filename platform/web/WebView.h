#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Error.h"
#include "net/URLRequest.h"
#include "net/URLSession.h"
#include "web/ReadableText.h"

namespace net {
class URLSession;
class URLSessionDataTask;
}  // namespace net

namespace web {

enum class NavigationType : long {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5,
};

// NSURLErrorDomain code for a page larger than the web view takes.
using net::kURLErrorDataLengthExceedsMaximum;

class WebView;

// Held weakly; calls arrive on the main run loop.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual bool shouldStartLoadWithRequest(WebView&, const net::URLRequest&, NavigationType) { return true; }
    virtual void webViewDidStartLoad(WebView&) {}
    virtual void webViewDidFinishLoad(WebView&) {}
    virtual void didFailLoadWithError(WebView&, const ns::Error&) {}
};

// The web view stand-in. It loads the main document only, through the
// net layer's URL session (the request's cache policy and time-out apply,
// cookies and the URL cache are the shared ones), and shows it as readable
// text: it never fetches a subresource (images, scripts, styles, frames)
// and never runs script. Link clicks go through the delegate as
// NavigationType::LinkClicked; redirects as Other.
//
// A page larger than kMaxPageBytes is cut: the first kMaxPageBytes are
// shown and the load fails with kURLErrorDataLengthExceedsMaximum. An HTTP
// error status still shows its page and finishes, as a browser does. A body
// that is neither HTML nor text shows nothing and finishes.
//
// Main run loop only. This object is the engine: web::WebPageView
// (platform/web/views) draws its document in a scroll view and turns link
// taps into clickLink.
class WebView : public std::enable_shared_from_this<WebView> {
public:
    static constexpr std::size_t kMaxPageBytes = 5u * 1024 * 1024;

    static std::shared_ptr<WebView> create();
    ~WebView();

    void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }
    bool scalesPageToFit() const { return scalesPageToFit_; }
    void setScalesPageToFit(bool on) { scalesPageToFit_ = on; }

    void loadRequest(const net::URLRequest& request);
    // Shows the HTML at once; links resolve against `baseURL`.
    void loadHTMLString(const std::string& html, const ns::URL& baseURL);
    void reload();
    // Ends the running load without further delegate calls; what was shown
    // stays.
    void stopLoading();
    bool isLoading() const { return task_ != nullptr; }

    // The request of the page shown or loading.
    const std::optional<net::URLRequest>& request() const { return request_; }
    const ReadableText& document() const { return document_; }
    // Told on the main run loop each time document() changes (the drawn
    // page view rebuilds its text).
    void setDocumentChangedHandler(std::function<void()> handler) { documentChanged_ = std::move(handler); }

    // The listener clicks a link of the page (by its address, or the n-th
    // link): the delegate decides, then the page loads. False when the page
    // has no such link. A link to a fragment of the same page loads nothing.
    bool clickLink(const std::string& url);
    bool clickLink(std::size_t index);

private:
    class Loader;
    friend class Loader;

    void navigate(net::URLRequest request, NavigationType type);
    void received(const ns::Data& data);
    void completed(const std::optional<ns::Error>& error);
    bool redirect(const net::URLRequest& request);
    void render();
    void fail(const ns::Error& error);

    void documentChanged();

    std::weak_ptr<WebViewDelegate> delegate_;
    std::function<void()> documentChanged_;
    bool scalesPageToFit_ = false;
    std::optional<net::URLRequest> request_;
    ReadableText document_;

    std::shared_ptr<Loader> loader_;
    std::shared_ptr<net::URLSession> session_;
    std::shared_ptr<net::URLSessionDataTask> task_;
    std::string body_;
    std::string mimeType_, charset_;
    ns::URL responseURL_;
    bool cut_ = false;
};

}  // namespace web
