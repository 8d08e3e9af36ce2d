#pragma once

#include <memory>
#include <optional>
#include <string>

#include "net/URLRequest.h"
#include "ui/controllers/UIViewController.h"
#include "ui/core/UIColor.h"
#include "ui/core/UILabel.h"
#include "web/WebView.h"
#include "web/views/WebPageView.h"

namespace vantuo {

// The base of the screens that show one page of the product's web host in
// a web view (the legal pages, the about page): the page is stopped when
// the screen is about to disappear, and a page that cannot be loaded (no
// address, no connection, a reply that is no page) shows a message in
// place of an empty page.
class VTOWebPageViewController : public ui::UIViewController, public web::WebViewDelegate {
public:
    ~VTOWebPageViewController() override;

    ui::UILabel* failureLabel() const { return failureLabel_.get(); }

    void unloadWebView();

    void webViewDidStartLoad(web::WebView& webView) override;
    void webViewDidFinishLoad(web::WebView& webView) override;
    void didFailLoadWithError(web::WebView& webView, const ns::Error& error) override;

protected:
    // Makes the web view with its background and the failure message over
    // it, both added to `root`; the caller places the web view.
    void addWebView(ui::UIView& root, ui::UIColorPtr background);
    // Loads the page at the address (the message when there is none).
    void loadPage(const std::optional<std::string>& address, net::URLRequestCachePolicy policy,
                  double timeout = net::URLRequest::kDefaultTimeout);
    void viewWillDisappear(bool animated) override;

    std::shared_ptr<web::WebPageView> webView_;
    std::shared_ptr<ui::UILabel> failureLabel_;
};

}  // namespace vantuo
