#pragma once

#include <memory>
#include <optional>
#include <string>

#include "mail/MailComposeViewController.h"
#include "ui/controllers/UIViewController.h"
#include "ui/controls/UIButton.h"
#include "ui/core/UIImageView.h"
#include "web/WebView.h"
#include "web/views/WebPageView.h"

namespace vantuo {

// Feedback and help: the help centre's page in the application's language
// and, below it, a button that opens a mail to the support of that
// language's edition with a diagnostics text (version, device, system,
// connection, operator, last station).
class VTOFeedbackViewController : public ui::UIViewController,
                                  public web::WebViewDelegate,
                                  public mail::MailComposeViewControllerDelegate {
public:
    // The languages with a help page and a support address of their own.
    static constexpr const char* kLanguages[] = {"de", "da", "es", "fr", "it", "pl", "pt", "sv"};
    // The help page of every other language.
    static constexpr const char* kInternationalHelpLanguage = "en-us";

    VTOFeedbackViewController();
    ~VTOFeedbackViewController() override;

    // The help page's language for a localization: the localization when it
    // is exactly one of kLanguages, else "en-us" ("pt-BR" too).
    static std::string helpLanguage(const std::string& localization);
    // The help page's address for a localization.
    static std::optional<std::string> helpPageAddress(const std::string& localization);
    // The support address by the first two letters of a localization.
    static std::string supportAddress(const std::string& localization);
    // The diagnostics text of the mail.
    std::string mailBody() const;

    web::WebPageView* webView() const { return webView_.get(); }
    ui::UIButton* sendFeedbackButton() const { return sendFeedbackButton_.get(); }
    const std::shared_ptr<mail::MailComposeViewController>& composer() const { return composer_; }

    void loadWebView();
    void unloadWebView();
    void presentMailController();

    void mailComposeControllerDidFinish(mail::MailComposeViewController& controller, mail::MailComposeResult result,
                                        const std::optional<ns::Error>& error) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    void makeLayoutConstraints();

    std::shared_ptr<web::WebPageView> webView_;
    std::shared_ptr<ui::UIButton> sendFeedbackButton_;
    std::shared_ptr<ui::UIImageView> dividerImageView_;
    std::shared_ptr<mail::MailComposeViewController> composer_;
};

}  // namespace vantuo
