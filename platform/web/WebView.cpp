/*
 * Loads one main document through a URL session and keeps it as readable text. navigate starts a
 * data task, and the private Loader passes the session's callbacks on to received, completed and
 * redirect. It does so only while the view lives and the task is still the current task_. The body
 * collects in body_ up to kMaxPageBytes; render then parses it into document_, and documentChanged
 * tells the page view. The delegate is asked before each navigation and redirect, and it hears
 * start, finish or failure; loadHTMLString skips the network but reports the same way.
 */
#include "web/WebView.h"

#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "net/URLSession.h"

namespace web {

// The session's delegate, kept apart so the session holds no strong
// reference to the view.
class WebView::Loader : public net::URLSessionDelegate {
public:
    explicit Loader(std::weak_ptr<WebView> view) : view_(std::move(view)) {}

    net::URLSessionResponseDisposition didReceiveResponse(net::URLSession&, net::URLSessionDataTask& task,
                                                          const net::HTTPURLResponse& response) override {
        auto v = live(task);
        // Cancel ends a task whose view is gone or which a newer load has replaced.
        if (!v) return net::URLSessionResponseDisposition::Cancel;
        v->mimeType_ = response.MIMEType();
        v->charset_ = response.textEncodingName().value_or("");
        v->responseURL_ = response.url();
        // The body starts afresh with each response the task reports.
        v->body_.clear();
        return net::URLSessionResponseDisposition::Allow;
    }
    void didReceiveData(net::URLSession&, net::URLSessionDataTask& task, const ns::Data& data) override {
        if (auto v = live(task)) v->received(data);
    }
    void didCompleteWithError(net::URLSession&, net::URLSessionTask& task,
                              const std::optional<ns::Error>& error) override {
        if (auto v = live(task)) v->completed(error);
    }
    std::optional<net::URLRequest> willPerformHTTPRedirection(net::URLSession&, net::URLSessionTask& task,
                                                              const net::HTTPURLResponse&,
                                                              const net::URLRequest& proposed) override {
        auto v = live(task);
        // Returning nullopt refuses the redirect; when the delegate vetoes it, redirect() has
        // already stopped the load.
        if (!v || !v->redirect(proposed)) return std::nullopt;
        return proposed;
    }

private:
    std::shared_ptr<WebView> live(net::URLSessionTask& task) {
        auto v = view_.lock();
        if (!v || v->task_.get() != &task) return nullptr;  // a stopped or replaced load
        return v;
    }
    std::weak_ptr<WebView> view_;
};

std::shared_ptr<WebView> WebView::create() {
    auto v = std::shared_ptr<WebView>(new WebView());
    // The loader needs a weak_ptr to the view, so it can only be made once the view is owned by a
    // shared_ptr.
    v->loader_ = std::make_shared<Loader>(v);
    return v;
}

WebView::~WebView() {
    if (task_) task_->cancel();
    if (session_) session_->invalidateAndCancel();
}

void WebView::loadRequest(const net::URLRequest& request) { navigate(request, NavigationType::Other); }

void WebView::reload() {
    if (request_) navigate(*request_, NavigationType::Reload);
}

void WebView::navigate(net::URLRequest request, NavigationType type) {
    auto d = delegate();
    // The delegate's veto comes before stopLoading, so a refused navigation leaves the running
    // load untouched.
    if (d && !d->shouldStartLoadWithRequest(*this, request, type)) return;
    stopLoading();
    request_ = request;
    // An unloadable address still reports a start, then fails without any task, so the delegate
    // sees its usual start and fail pair.
    if (!net::isLoadableURL(request.url())) {
        if (d) d->webViewDidStartLoad(*this);
        fail(ns::Error(ns::kURLErrorDomain, ns::kURLErrorUnsupportedURL, "unsupported URL"));
        return;
    }
    // The session is made once, on the first network load, with callbacks on the main queue; later
    // loads reuse it.
    if (!session_) {
        session_ = net::URLSession::sessionWithConfiguration(net::URLSessionConfiguration::defaultSessionConfiguration(),
                                                             loader_, ns::DispatchQueue::main());
    }
    body_.clear();
    cut_ = false;
    mimeType_.clear();
    charset_.clear();
    // responseURL_ starts as the requested address, so links resolve against it until a response
    // names another.
    responseURL_ = request.url();
    task_ = session_->dataTaskWithRequest(request);
    if (d) d->webViewDidStartLoad(*this);
    if (task_) task_->resume();
}

void WebView::loadHTMLString(const std::string& html, const ns::URL& baseURL) {
    stopLoading();
    request_ = net::URLRequest(baseURL);
    auto d = delegate();
    if (d) d->webViewDidStartLoad(*this);
    // The string is cut to kMaxPageBytes before parsing, as a network body would be.
    document_ = readableTextFromHTML(std::string_view(html).substr(0, kMaxPageBytes), baseURL);
    documentChanged();
    std::weak_ptr<WebView> weak = weak_from_this();
    // The finish is posted, so the delegate hears it after loadHTMLString returns; the weak
    // capture drops it if the view is gone by then.
    ns::RunLoop::main().post([weak] {
        auto v = weak.lock();
        if (!v) return;
        if (auto d = v->delegate()) d->webViewDidFinishLoad(*v);
    });
}

void WebView::stopLoading() {
    if (!task_) return;
    // task_ is emptied before cancel, so isLoading() is false at once and live() rejects any
    // callback the cancelled task still makes.
    auto task = std::move(task_);
    task_.reset();
    task->cancel();
}

bool WebView::redirect(const net::URLRequest& request) {
    auto d = delegate();
    if (d && !d->shouldStartLoadWithRequest(*this, request, NavigationType::Other)) {
        stopLoading();
        return false;
    }
    // The redirected request becomes request_, so reload() asks for the new address.
    request_ = request;
    return true;
}

void WebView::received(const ns::Data& data) {
    // body_ never grows past kMaxPageBytes, so room cannot underflow. Example: with 10 bytes of
    // room and a 100-byte chunk, 10 bytes are kept and the load is cut.
    std::size_t room = kMaxPageBytes - body_.size();
    body_.append(reinterpret_cast<const char*>(data.data()), std::min(room, data.size()));
    if (data.size() > room) {
        cut_ = true;
        // Clearing task_ first makes the cancelled task's later completion a no-op, so render and
        // fail run once, here.
        auto task = std::move(task_);
        task_.reset();
        task->cancel();
        render();
        fail(ns::Error(ns::kURLErrorDomain, kURLErrorDataLengthExceedsMaximum,
                       ns::Dictionary{{ns::kLocalizedDescriptionKey, "The page is larger than 5 MB; the rest was cut"},
                                      {"NSErrorFailingURLStringKey", responseURL_.absoluteString()}}));
    }
}

void WebView::completed(const std::optional<ns::Error>& error) {
    // Cleared before the delegate calls, so isLoading() is false inside them.
    task_.reset();
    if (error) {
        // A failed load keeps the previous document_.
        fail(*error);
        return;
    }
    render();
    if (auto d = delegate()) d->webViewDidFinishLoad(*this);
}

void WebView::render() {
    if (mimeType_ == "text/html" || mimeType_ == "application/xhtml+xml" || mimeType_.empty())
        document_ = readableTextFromHTML(body_, responseURL_, charset_);
    else if (mimeType_.rfind("text/", 0) == 0)
        document_ = readableTextFromPlainText(body_);
    else
        document_ = ReadableText{};
    body_.clear();
    // shrink_to_fit gives back the body's buffer, up to kMaxPageBytes, once it is parsed.
    body_.shrink_to_fit();
    documentChanged();
}

void WebView::documentChanged() {
    if (!documentChanged_) return;
    // A copy: the handler may replace itself.
    auto handler = documentChanged_;
    handler();
}

void WebView::fail(const ns::Error& error) {
    if (auto d = delegate()) d->didFailLoadWithError(*this, error);
}

bool WebView::clickLink(const std::string& url) {
    // Only addresses the current document links to can be clicked.
    for (const auto& l : document_.links())
        if (l.url == url) {
            auto parsed = ns::URL::parse(url);
            if (!parsed) return false;
            // Same page, another fragment: nothing to load.
            if (request_ && parsed->fragment()) {
                std::string here = request_->url().absoluteString(), there = url;
                // cut keeps what comes before '#': "page#top" clicked while "page" is shown gives
                // "page" on both sides, so nothing loads.
                auto cut = [](std::string s) { return s.substr(0, s.find('#')); };
                if (cut(here) == cut(there)) return true;
            }
            navigate(net::URLRequest(*parsed), NavigationType::LinkClicked);
            return true;
        }
    return false;
}

bool WebView::clickLink(std::size_t index) {
    // The index counts into the list document().links() returns for the document shown now.
    auto links = document_.links();
    if (index >= links.size()) return false;
    return clickLink(links[index].url);
}

}  // namespace web
