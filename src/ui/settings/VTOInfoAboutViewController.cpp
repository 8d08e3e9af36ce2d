#include "ui/settings/VTOInfoAboutViewController.h"

#include "foundation/Bundle.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "net/URLRequest.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"
#include "ui/kit/system/NSBundle+Radio.h"
#include "ui/settings/VTOLegalPages.h"

namespace vantuo {

namespace {

std::string bundleInfo(const std::string& key) {
    auto value = ns::Bundle::main().objectForInfoDictionaryKey(key);
    return value ? value->asString() : std::string();
}

}  // namespace

VTOInfoAboutViewController::VTOInfoAboutViewController() { setTitle(ns::localized("vto_menu_about")); }

VTOInfoAboutViewController::~VTOInfoAboutViewController() {
    if (webView_) {
        webView_->engine()->stopLoading();
        webView_->engine()->setDelegate({});
    }
}

std::optional<std::string> VTOInfoAboutViewController::pageAddress(const std::string& localization) {
    return vto_legalPageAddress("legal", localization);
}

std::string VTOInfoAboutViewController::appNameText() {
    return ns::formatv("%@ %@ (%@)", vto_bundleName(), bundleInfo("CFBundleShortVersionString"),
                       bundleInfo("CFBundleVersion"));
}

void VTOInfoAboutViewController::loadView() {
    auto root = ui::UIView::make<ui::UIView>();
    root->setClipsToBounds(true);
    root->setBackgroundColor(vto_viewBackgroundColor());
    setView(root);

    appNameLabel_ = ui::UIView::make<ui::UILabel>();
    appNameLabel_->setFont(vto_bodyTextFont());
    appNameLabel_->setTextColor(vto_bodyTextColor());
    appNameLabel_->setText(appNameText());
    root->addSubview(appNameLabel_);

    webView_ = ui::UIView::make<web::WebPageView>();
    webView_->engine()->setScalesPageToFit(true);
    webView_->setBackgroundColor(vto_viewBackgroundColor());
    root->addSubview(webView_);

    failureLabel_ = vto_makePageFailureLabel();
    root->addSubview(failureLabel_);
    makeLayoutConstraints();
}

void VTOInfoAboutViewController::makeLayoutConstraints() {
    auto& root = *view();
    ui::makeConstraints(*appNameLabel_, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(root).offset(12);
        make.leading().equalTo(root).offset(12);
        make.trailing().equalTo(root).offset(-24);
    });
    ui::makeConstraints(*webView_, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(appNameLabel_->bottomAnchor());
        make.leading().trailing().bottom().equalTo(root);
    });
    ui::makeConstraints(*failureLabel_, [&](ui::ConstraintMaker& make) {
        make.centerY().equalTo(*webView_);
        make.leading().equalTo(*webView_).offset(24);
        make.trailing().equalTo(*webView_).offset(-24);
    });
}

void VTOInfoAboutViewController::viewWillAppear(bool animated) {
    ui::UIViewController::viewWillAppear(animated);
    loadWebView();
}

void VTOInfoAboutViewController::viewDidAppear(bool animated) {
    ui::UIViewController::viewDidAppear(animated);
    VTOAnalyticsHelper::sharedInstance().pushViewScreenEventWithScreenName("Information Impressum");
}

void VTOInfoAboutViewController::viewWillDisappear(bool animated) {
    ui::UIViewController::viewWillDisappear(animated);
    unloadWebView();
}

void VTOInfoAboutViewController::loadWebView() {
    loadViewIfNeeded();
    auto engine = webView_->engine();
    engine->setDelegate(std::weak_ptr<web::WebViewDelegate>(
        std::static_pointer_cast<VTOInfoAboutViewController>(shared_from_this())));
    failureLabel_->setHidden(true);
    const auto address = pageAddress(vto_preferredLocalization());
    const auto url = address ? ns::URL::parse(*address) : std::nullopt;
    if (!url) {
        ns::Log::error("settings", "no address for the legal notice");
        failureLabel_->setHidden(false);
        return;
    }
    engine->loadRequest(net::URLRequest(*url));
}

void VTOInfoAboutViewController::unloadWebView() {
    if (!webView_) return;
    webView_->engine()->stopLoading();
    webView_->engine()->setDelegate({});
}

void VTOInfoAboutViewController::webViewDidStartLoad(web::WebView&) { failureLabel_->setHidden(true); }

void VTOInfoAboutViewController::webViewDidFinishLoad(web::WebView& webView) {
    failureLabel_->setHidden(!webView.document().empty());
}

void VTOInfoAboutViewController::didFailLoadWithError(web::WebView& webView, const ns::Error&) {
    failureLabel_->setHidden(!webView.document().empty());
}

}  // namespace vantuo
