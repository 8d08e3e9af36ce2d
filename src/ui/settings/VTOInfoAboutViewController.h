#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/controllers/UIViewController.h"
#include "ui/core/UILabel.h"
#include "web/WebView.h"
#include "web/views/WebPageView.h"

namespace vantuo {

// The about page: the application's name, version and build above the
// edition's legal notice, in the application's language. The notice is
// requested each time the page is about to appear and stopped when it is
// about to disappear; one that cannot be loaded shows a message.
class VTOInfoAboutViewController : public ui::UIViewController, public web::WebViewDelegate {
public:
    VTOInfoAboutViewController();
    ~VTOInfoAboutViewController() override;

    // The legal notice's address for a localization ("de", "pt-BR").
    static std::optional<std::string> pageAddress(const std::string& localization);
    // "<display name> <version> (<build>)".
    static std::string appNameText();

    ui::UILabel* appNameLabel() const { return appNameLabel_.get(); }
    web::WebPageView* legalNoticeWebView() const { return webView_.get(); }
    ui::UILabel* failureLabel() const { return failureLabel_.get(); }

    void loadWebView();
    void unloadWebView();

    void webViewDidStartLoad(web::WebView& webView) override;
    void webViewDidFinishLoad(web::WebView& webView) override;
    void didFailLoadWithError(web::WebView& webView, const ns::Error& error) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    void makeLayoutConstraints();

    std::shared_ptr<ui::UILabel> appNameLabel_;
    std::shared_ptr<web::WebPageView> webView_;
    std::shared_ptr<ui::UILabel> failureLabel_;
};

}  // namespace vantuo
