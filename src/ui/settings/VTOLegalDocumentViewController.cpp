/*
 * Shows the privacy policy or the terms of use in a web view from the VTOWebPageViewController
 * base. The document type chooses the title, the page name and the analytics screen name. The
 * presentation style decides whether a close button sits above the page and hands control to
 * dismissAction_. The page is requested on every appearance, bypassing the local cache, with a
 * 12-second timeout.
 */
#include "ui/settings/VTOLegalDocumentViewController.h"

#include "foundation/Bundle.h"
#include "net/URLRequest.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/UIColor.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/settings/VTOLegalPages.h"

namespace vantuo {

// Goes through make so the controller is shared-owned, which weak_from_this in loadView relies on.
std::shared_ptr<VTOLegalDocumentViewController> VTOLegalDocumentViewController::initWithType(
    VTOLegalDocumentType type, VTOLegalDocumentPresentationStyle style) {
    return ui::UIViewController::make<VTOLegalDocumentViewController>(type, style);
}

VTOLegalDocumentViewController::VTOLegalDocumentViewController(VTOLegalDocumentType type,
                                                               VTOLegalDocumentPresentationStyle style)
    : documentType_(type), style_(style) {
    // Any type other than terms of use gets the privacy title.
    setTitle(ns::localized(type == VTOLegalDocumentTypeTermsOfUse ? "vto_text_signup_terms" : "vto_text_signup_privacy"));
}

// Terms map to "tc" and everything else to "privacy", e.g. terms with "de" gives host +
// "tc_iphone_de_DE".
std::optional<std::string> VTOLegalDocumentViewController::pageAddress(VTOLegalDocumentType type,
                                                                       const std::string& localization) {
    return vto_legalPageAddress(type == VTOLegalDocumentTypeTermsOfUse ? "tc" : "privacy", localization);
}

void VTOLegalDocumentViewController::loadView() {
    auto root = ui::UIView::make<ui::UIView>();
    root->setClipsToBounds(true);
    root->setBackgroundColor(ui::UIColor::blackColor());
    setView(root);

    addWebView(*root, ui::UIColor::whiteColor());

    // Only the modal style gets a close button; pushed pages rely on the navigation bar.
    if (style_ == VTOLegalDocumentPresentationStyleModal) {
        dismissButton_ = ui::UIButton::buttonWithType(ui::UIButtonType::System);
        dismissButton_->setContentMode(ui::UIViewContentMode::ScaleAspectFit);
        dismissButton_->setTitle(ns::localized("vto_btn_close"), ui::UIControlStateNormal);
        dismissButton_->setTitleColor(vto_buttonEnabledBackgroundColor(), ui::UIControlStateNormal);
        root->addSubview(dismissButton_);
        std::weak_ptr<ui::UIViewController> weak = weak_from_this();
        dismissButton_->addTarget(
            [weak](ui::UIControl& sender, ui::UIEvent*) {
                // Without a set action the tap does nothing. The action is copied first so it
                // stays alive even if it replaces dismissAction_ while running.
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
    // With a close button, the web view starts below it. Without one, the web view fills the whole
    // root.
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

// Fetches without the local cache and gives up after kTimeout (12) seconds.
void VTOLegalDocumentViewController::loadWebView() {
    loadPage(pageAddress(documentType_, vto_preferredLocalization()),
             net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, kTimeout);
}

}  // namespace vantuo
