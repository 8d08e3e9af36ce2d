/*
 * Gives web-page screens a web view with a failure label over it, and loads one page into it. A
 * subclass calls addWebView while it builds its views, then loadPage. loadPage makes this
 * controller the engine's delegate through a weak pointer. The three delegate callbacks then show
 * or hide the label, depending on whether the engine holds any document. unloadWebView stops the
 * load and drops the delegate; it runs when the screen is about to disappear and again on
 * destruction.
 */
#include "ui/settings/VTOWebPageViewController.h"

#include "foundation/Log.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/settings/VTOLegalPages.h"

namespace vantuo {

// unloadWebView returns at once when webView_ was never made, so a controller whose view never
// loaded is destroyed without touching an engine.
VTOWebPageViewController::~VTOWebPageViewController() { unloadWebView(); }

void VTOWebPageViewController::addWebView(ui::UIView& root, ui::UIColorPtr background) {
    webView_ = ui::UIView::make<web::WebPageView>();
    // Pages are scaled to fit the view's width.
    webView_->engine()->setScalesPageToFit(true);
    webView_->setBackgroundColor(std::move(background));
    root.addSubview(webView_);
    failureLabel_ = vto_makePageFailureLabel();
    root.addSubview(failureLabel_);
    ui::makeConstraints(*failureLabel_, [&](ui::ConstraintMaker& make) {
        make.centerY().equalTo(*webView_);
        // The label spans the web view with 24-point margins on each side and is centred
        // vertically on it.
        make.leading().equalTo(*webView_).offset(24);
        make.trailing().equalTo(*webView_).offset(-24);
    });
}

void VTOWebPageViewController::loadPage(const std::optional<std::string>& address, net::URLRequestCachePolicy policy,
                                        double timeout) {
    // webView_ and failureLabel_ are used right below, so the view is loaded first.
    loadViewIfNeeded();
    auto engine = webView_->engine();
    // The delegate is set again on each load, because unloadWebView clears it when the screen goes
    // away.
    engine->setDelegate(std::weak_ptr<web::WebViewDelegate>(
        std::static_pointer_cast<VTOWebPageViewController>(shared_from_this())));
    failureLabel_->setHidden(true);
    // A missing address and one that does not parse are handled the same way: an error is logged
    // and the message is shown.
    const auto url = address ? ns::URL::parse(*address) : std::nullopt;
    if (!url) {
        ns::Log::error("settings", "no address for the page of " + title());
        failureLabel_->setHidden(false);
        return;
    }
    engine->loadRequest(net::URLRequest(*url, policy, timeout));
}

void VTOWebPageViewController::viewWillDisappear(bool animated) {
    ui::UIViewController::viewWillDisappear(animated);
    unloadWebView();
}

void VTOWebPageViewController::unloadWebView() {
    if (!webView_) return;
    webView_->engine()->stopLoading();
    webView_->engine()->setDelegate({});
}

void VTOWebPageViewController::webViewDidStartLoad(web::WebView&) { failureLabel_->setHidden(true); }

void VTOWebPageViewController::webViewDidFinishLoad(web::WebView& webView) {
    // A reply that is not a page (an error record, an empty body) would
    // leave the screen blank.
    failureLabel_->setHidden(!webView.document().empty());
}

void VTOWebPageViewController::didFailLoadWithError(web::WebView& webView, const ns::Error&) {
    // A failure that leaves an earlier document in place keeps that page and hides the message.
    failureLabel_->setHidden(!webView.document().empty());
}

}  // namespace vantuo
