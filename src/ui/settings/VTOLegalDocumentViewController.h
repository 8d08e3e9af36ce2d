#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/controls/UIButton.h"
#include "ui/settings/VTOWebPageViewController.h"

namespace vantuo {

enum VTOLegalDocumentType : unsigned {
    VTOLegalDocumentTypePrivacyPolicy = 0,
    VTOLegalDocumentTypeTermsOfUse = 1,
};

enum VTOLegalDocumentPresentationStyle : unsigned {
    // Presented over the screen, with a close button above the page.
    VTOLegalDocumentPresentationStyleModal = 0,
    // Pushed on a navigation controller, without a close button.
    VTOLegalDocumentPresentationStylePushed = 1,
};

// The privacy policy or the terms of use from the edition's web host, in the
// application's language. The page is requested each time the screen is
// about to appear (never from the local cache, given up after 12 seconds)
// and stopped when it is about to disappear; a page that cannot be loaded
// shows a message.
class VTOLegalDocumentViewController : public VTOWebPageViewController {
public:
    // Runs on a tap of the close button with the button and the page; the
    // presenter closes the page in it.
    using DismissActionBlock = std::function<void(ui::UIButton&, VTOLegalDocumentViewController&)>;

    static constexpr double kTimeout = 12;

    static std::shared_ptr<VTOLegalDocumentViewController> initWithType(VTOLegalDocumentType type,
                                                                        VTOLegalDocumentPresentationStyle style);
    VTOLegalDocumentViewController(VTOLegalDocumentType type, VTOLegalDocumentPresentationStyle style);

    VTOLegalDocumentType documentType() const { return documentType_; }
    VTOLegalDocumentPresentationStyle presentationStyle() const { return style_; }
    void setButtonDismissActionBlock(DismissActionBlock block) { dismissAction_ = std::move(block); }
    const DismissActionBlock& buttonDismissActionBlock() const { return dismissAction_; }

    // The page's address for a localization ("de", "pt-BR"); absent when
    // the environment has no web host for it.
    static std::optional<std::string> pageAddress(VTOLegalDocumentType type, const std::string& localization);

    // Views, once the view is loaded (the close button only in the modal style).
    web::WebPageView* webView() const { return webView_.get(); }
    ui::UIButton* dismissButton() const { return dismissButton_.get(); }

    ui::UIStatusBarStyle preferredStatusBarStyle() const override { return ui::UIStatusBarStyle::LightContent; }

    void loadWebView();

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

private:
    void makeLayoutConstraints();

    VTOLegalDocumentType documentType_;
    VTOLegalDocumentPresentationStyle style_;
    DismissActionBlock dismissAction_;
    std::shared_ptr<ui::UIButton> dismissButton_;
};

}  // namespace vantuo
