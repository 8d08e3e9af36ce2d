/*
 * The about screen: a label with the name, version and build above a web view with the edition's
 * "legal" page. Adding the web view and loading the page are done by the VTOWebPageViewController
 * base through addWebView and loadPage. The page is requested in viewWillAppear, and viewDidAppear
 * reports the screen to analytics.
 */
#include "ui/settings/VTOInfoAboutViewController.h"

#include "foundation/Bundle.h"
#include "foundation/Format.h"
#include "net/URLRequest.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"
#include "system/NSBundle+Radio.h"
#include "ui/settings/VTOLegalPages.h"

namespace vantuo {

namespace {

// Unlike the feedback mail, a missing key yields an empty string, so a missing build reads "Name
// 1.0 ()".
std::string bundleInfo(const std::string& key) {
    auto value = ns::Bundle::main().objectForInfoDictionaryKey(key);
    return value ? value->asString() : std::string();
}

}  // namespace

VTOInfoAboutViewController::VTOInfoAboutViewController() { setTitle(ns::localized("vto_menu_about")); }

// For "de" this is the edition's web host plus "legal_iphone_de_DE"; it is absent when there is no
// host.
std::optional<std::string> VTOInfoAboutViewController::pageAddress(const std::string& localization) {
    return vto_legalPageAddress("legal", localization);
}

std::string VTOInfoAboutViewController::appNameText() {
    return ns::formatv("%@ %@ (%@)", vto_bundleName(), bundleInfo("CFBundleShortVersionString"),
                       bundleInfo("CFBundleVersion"));
}

// The label is added before addWebView, and the constraints come last because they refer to both
// views.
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

    addWebView(*root, vto_viewBackgroundColor());
    makeLayoutConstraints();
}

// The label is inset 12 at the top and leading edge and 24 at the trailing edge; the web view
// fills everything below it.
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
}

void VTOInfoAboutViewController::viewWillAppear(bool animated) {
    ui::UIViewController::viewWillAppear(animated);
    loadWebView();
}

void VTOInfoAboutViewController::viewDidAppear(bool animated) {
    ui::UIViewController::viewDidAppear(animated);
    VTOAnalyticsHelper::sharedInstance().pushViewScreenEventWithScreenName("Information Impressum");
}

// Uses the protocol's cache policy and the base class's default timeout, unlike the legal
// documents, which skip the local cache.
void VTOInfoAboutViewController::loadWebView() {
    loadPage(pageAddress(vto_preferredLocalization()), net::URLRequestCachePolicy::UseProtocolCachePolicy);
}

}  // namespace vantuo
