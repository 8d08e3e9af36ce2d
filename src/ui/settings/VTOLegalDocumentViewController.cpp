#include "ui/settings/VTOLegalDocumentViewController.h"

#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "net/URLRequest.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/UIColor.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/settings/VTOLegalPages.h"

namespace vantuo {

std::shared_ptr<VTOLegalDocumentViewController> VTOLegalDocumentViewController::initWithType(
    VTOLegalDocumentType type, VTOLegalDocumentPresentationStyle style) {
    return ui::UIViewController::make<VTOLegalDocumentViewController>(type, style);
}

VTOLegalDocumentViewController::VTOLegalDocumentViewController(VTOLegalDocumentType type,
                                                               VTOLegalDocumentPresentationStyle style)
    : documentType_(type), style_(style) {
    setTitle(ns::localized(type == VTOLegalDocumentTypeTermsOfUse ? "vto_text_signup_terms" : "vto_text_signup_privacy"));
}

VTOLegalDocumentViewController::~VTOLegalDocumentViewController() {
    if (webView_) {
        webView_->engine()->stopLoading();
        webView_->engine()->setDelegate({});
    }
}

std::optional<std::string> VTOLegalDocumentViewController::pageAddress(VTOLegalDocumentType type,
                                                                       const std::string& localization) {
    return vto_legalPageAddress(type == VTOLegalDocumentTypeTermsOfUse ? "tc" : "privacy", localization);
}

void VTOLegalDocumentViewController::loadView() {
    auto root = ui::UIView::make<ui::UIView>();
    root->setClipsToBounds(true);
    root->setBackgroundColor(ui::UIColor::blackColor());
    setView(root);

    webView_ = ui::UIView::make<web::WebPageView>();
    webView_->engine()->setScalesPageToFit(true);
    webView_->setBackgroundColor(ui::UIColor::whiteColor());
    root->addSubview(webView_);

    failureLabel_ = vto_makePageFailureLabel();
    root->addSubview(failureLabel_);

    if (style_ == VTOLegalDocumentPresentationStyleModal) {
        dismissButton_ = ui::UIButton::buttonWithType(ui::UIButtonType::System);
        dismissButton_->setContentMode(ui::UIViewContentMode::ScaleAspectFit);
        dismissButton_->setTitle(ns::localized("vto_btn_close"), ui::UIControlStateNormal);
        dismissButton_->setTitleColor(vto_buttonEnabledBackgroundColor(), ui::UIControlStateNormal);
        root->addSubview(dismissButton_);
        std::weak_ptr<ui::UIViewController> weak = weak_from_this();
        dismissButton_->addTarget(
            [weak](ui::UIControl& sender, ui::UIEvent*) {
                auto self = std::static_pointer_cast<VTOLegalDocumentViewController>(weak.lock());
                if (!self || !self->dismissAction_) return;
                auto action = self->dismissAction_;
                action(static_cast<ui::UIButton&>(sender), *self);
            },
            ui::UIControlEventTouchUpInside);
    }
    makeLayoutConstraints();
}

void VTOLegalDocumentViewController::makeLayoutConstraints() {
    auto& root = *view();
    if (dismissButton_) {
        ui::makeConstraints(*dismissButton_, [&](ui::ConstraintMaker& make) {
            make.top().equalTo(root).offset(20);
            make.right().equalTo(root).offset(-20);
        });
        ui::makeConstraints(*webView_, [&](ui::ConstraintMaker& make) {
            make.top().equalTo(dismissButton_->bottomAnchor());
            make.leading().trailing().bottom().equalTo(root);
        });
    } else {
        ui::makeConstraints(*webView_, [&](ui::ConstraintMaker& make) { make.edges().equalTo(root); });
    }
    ui::makeConstraints(*failureLabel_, [&](ui::ConstraintMaker& make) {
        make.centerY().equalTo(*webView_);
        make.leading().equalTo(*webView_).offset(24);
        make.trailing().equalTo(*webView_).offset(-24);
    });
}

void VTOLegalDocumentViewController::viewWillAppear(bool animated) {
    ui::UIViewController::viewWillAppear(animated);
    loadWebView();
}

void VTOLegalDocumentViewController::viewDidAppear(bool animated) {
    ui::UIViewController::viewDidAppear(animated);
    VTOAnalyticsHelper::sharedInstance().pushViewScreenEventWithScreenName(
        documentType_ == VTOLegalDocumentTypeTermsOfUse ? "Information Terms and Conditions"
                                                        : "Information Privacy policy");
}

void VTOLegalDocumentViewController::viewWillDisappear(bool animated) {
    ui::UIViewController::viewWillDisappear(animated);
    unloadWebView();
}

void VTOLegalDocumentViewController::loadWebView() {
    loadViewIfNeeded();
    auto engine = webView_->engine();
    engine->setDelegate(std::weak_ptr<web::WebViewDelegate>(
        std::static_pointer_cast<VTOLegalDocumentViewController>(shared_from_this())));
    failureLabel_->setHidden(true);
    const auto address = pageAddress(documentType_, vto_preferredLocalization());
    const auto url = address ? ns::URL::parse(*address) : std::nullopt;
    if (!url) {
        ns::Log::error("settings", "no address for the legal page");
        failureLabel_->setHidden(false);
        return;
    }
    engine->loadRequest(net::URLRequest(*url, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, kTimeout));
}

void VTOLegalDocumentViewController::unloadWebView() {
    if (!webView_) return;
    webView_->engine()->stopLoading();
    webView_->engine()->setDelegate({});
}

void VTOLegalDocumentViewController::webViewDidStartLoad(web::WebView&) { failureLabel_->setHidden(true); }

void VTOLegalDocumentViewController::webViewDidFinishLoad(web::WebView& webView) {
    // A reply that is not a page (an error record, an empty body) would
    // leave the screen blank.
    failureLabel_->setHidden(!webView.document().empty());
}

void VTOLegalDocumentViewController::didFailLoadWithError(web::WebView& webView, const ns::Error&) {
    failureLabel_->setHidden(!webView.document().empty());
}

}  // namespace vantuo
