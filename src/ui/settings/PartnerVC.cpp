/*
 * Shows one URL request in a web page view under an optional black bar with a title and a close
 * button, and decides which clicked links stay in that view. loadView builds the views,
 * viewWillAppear sizes the bar, viewDidAppear makes the controller the engine's delegate and
 * starts the load, and the delegate callbacks stop the spinner. The own-domain list is
 * process-wide state that the link check reads through isOwnHost.
 */
#include "ui/settings/PartnerVC.h"

#include <algorithm>

#include "foundation/Bundle.h"
#include "ui/UIApplication.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/UIColor.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"

namespace vantuo {

namespace {

// Function-local static built on first use; setOwnDomains overwrites it for every later check in
// the process.
std::vector<std::string>& domains() {
    static std::vector<std::string> list = {"vantuo.de", "vantuo.dk", "vantuo.es", "vantuo.fr", "vantuo.it",
                                            "vantuo.pl", "vantuo.pt", "vantuo.se", "vantuo.at", "vantuo.net"};
    return list;
}

std::string lower(std::string text) {
    // Casting through unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

void PartnerVC::setOwnDomains(std::vector<std::string> list) { domains() = std::move(list); }

const std::vector<std::string>& PartnerVC::ownDomains() { return domains(); }

bool PartnerVC::isOwnHost(const std::string& host) {
    // Both sides are lowercased and one trailing dot is dropped, so "News.Example.org." is
    // compared as "news.example.org".
    std::string h = lower(host);
    if (!h.empty() && h.back() == '.') h.pop_back();
    for (const auto& d : domains()) {
        const std::string domain = lower(d);
        // Empty entries are skipped so they match no host, not even an empty one.
        if (domain.empty()) continue;
        if (h == domain) return true;
        // A host below a domain needs a dot right before the suffix: with domain "example.org",
        // "news.example.org" matches but "badexample.org" does not, since the character before the
        // suffix is 'd'.
        if (h.size() > domain.size() && h.ends_with(domain) && h[h.size() - domain.size() - 1] == '.') return true;
    }
    return false;
}

PartnerVC::PartnerVC() = default;

// Stops the engine and clears its delegate so no load callback reaches a controller being
// destroyed.
PartnerVC::~PartnerVC() {
    if (webView_) {
        webView_->engine()->stopLoading();
        webView_->engine()->setDelegate({});
    }
}

void PartnerVC::loadView() {
    auto root = ui::UIView::make<ui::UIView>();
    root->setBackgroundColor(vto_viewBackgroundColor());
    root->setClipsToBounds(true);
    setView(root);

    backBar_ = ui::UIView::make<ui::UIView>();
    backBar_->setBackgroundColor(ui::UIColor::blackColor());
    backBar_->setClipsToBounds(true);
    root->addSubview(backBar_);
    backBarLabel_ = ui::UIView::make<ui::UILabel>();
    if (auto font = vto_bodyTextFont()) backBarLabel_->setFont(font);
    backBar_->addSubview(backBarLabel_);
    closeButton_ = ui::UIButton::buttonWithType(ui::UIButtonType::System);
    closeButton_->setTitle(ns::localized("vto_btn_close"), ui::UIControlStateNormal);
    backBar_->addSubview(closeButton_);

    webView_ = ui::UIView::make<web::WebPageView>();
    webView_->setBackgroundColor(ui::UIColor::whiteColor());
    root->addSubview(webView_);
    activityIndicator_ = ui::UIView::make<ui::UIActivityIndicatorView>(ui::UIActivityIndicatorViewStyle::Gray);
    activityIndicator_->setHidesWhenStopped(true);
    root->addSubview(activityIndicator_);

    ui::makeConstraints(*backBar_, [&](ui::ConstraintMaker& make) { make.top().leading().trailing().equalTo(*root); });
    // Starts collapsed; viewWillAppear sets it to kBackBarHeight or 0, and because the web view's
    // top is pinned to the bar's bottom, a collapsed bar gives the page the full height.
    backBarHeightConstraint_ = backBar_->heightAnchor().constraintEqualToConstant(0);
    backBarHeightConstraint_->setActive(true);
    ui::makeConstraints(*backBarLabel_, [&](ui::ConstraintMaker& make) {
        make.centerY().equalTo(*backBar_);
        make.leading().equalTo(*backBar_).offset(12);
    });
    ui::makeConstraints(*closeButton_, [&](ui::ConstraintMaker& make) {
        make.centerY().equalTo(*backBar_);
        make.trailing().equalTo(*backBar_).offset(-12);
    });
    ui::makeConstraints(*webView_, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(backBar_->bottomAnchor());
        make.leading().trailing().bottom().equalTo(*root);
    });
    ui::makeConstraints(*activityIndicator_, [&](ui::ConstraintMaker& make) { make.center().equalTo(*webView_); });

    // The action holds the controller weakly, so the button, kept by the controller's view, does
    // not keep the controller alive.
    std::weak_ptr<ui::UIViewController> weak = weak_from_this();
    closeButton_->addTarget(
        [weak](ui::UIControl&, ui::UIEvent*) {
            if (auto self = std::static_pointer_cast<PartnerVC>(weak.lock())) self->closeButtonAction();
        },
        ui::UIControlEventTouchUpInside);
}

void PartnerVC::viewWillAppear(bool animated) {
    ui::UIViewController::viewWillAppear(animated);
    if (useBackBar_) {
        backBarLabel_->setText(backBarTitle_);
        backBarLabel_->setTextColor(vto_highlightTextColor());
        backBarHeightConstraint_->setConstant(kBackBarHeight);
    } else {
        backBarHeightConstraint_->setConstant(0);
    }
}

void PartnerVC::viewDidAppear(bool animated) {
    ui::UIViewController::viewDidAppear(animated);
    // Set on every appearance; without a request nothing loads and the spinner stays stopped.
    webView_->engine()->setDelegate(std::weak_ptr<web::WebViewDelegate>(std::static_pointer_cast<PartnerVC>(shared_from_this())));
    if (!request_) return;
    activityIndicator_->startAnimating();
    // The spinner runs until webViewDidFinishLoad or didFailLoadWithError stops it; each
    // appearance loads the request again.
    webView_->loadRequest(*request_);
}

void PartnerVC::viewWillDisappear(bool animated) {
    ui::UIViewController::viewWillDisappear(animated);
    webView_->engine()->stopLoading();
    activityIndicator_->stopAnimating();
}

void PartnerVC::closeButtonAction() { dismissViewControllerAnimated(true, [] {}); }

bool PartnerVC::shouldStartLoadWithRequest(web::WebView&, const net::URLRequest& request, web::NavigationType type) {
    // Only clicked links are checked; any other navigation type loads inside.
    if (type != web::NavigationType::LinkClicked) return true;
    const auto query = request.url().query();
    // A substring test on the query: "a=1&openInBrowser=true" sends even an own-domain link to the
    // system browser.
    const bool wantsBrowser = query && query->find(kOpenInBrowserQuery) != std::string::npos;
    if (!wantsBrowser && isOwnHost(request.url().host())) return true;
    // Handed to the system and cancelled here, so the page stays where it was.
    ui::UIApplication::sharedApplication().openURL(request.url().absoluteString());
    return false;
}

void PartnerVC::webViewDidFinishLoad(web::WebView&) { activityIndicator_->stopAnimating(); }

void PartnerVC::didFailLoadWithError(web::WebView&, const ns::Error&) { activityIndicator_->stopAnimating(); }

}  // namespace vantuo
