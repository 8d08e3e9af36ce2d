#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/URLRequest.h"
#include "ui/controllers/UIViewController.h"
#include "ui/controls/UIActivityIndicatorView.h"
#include "ui/controls/UIButton.h"
#include "ui/core/NSLayoutConstraint.h"
#include "ui/core/UILabel.h"
#include "web/WebView.h"
#include "web/views/WebPageView.h"

namespace vantuo {

// A partner's web page inside the application. A clicked link stays inside
// only when its host is one of the product's domains (or below one) and it
// does not ask for the browser ("openInBrowser=true"); every other clicked
// link opens in the system browser. Redirects, form submissions and the
// page's own loads stay inside.
class PartnerVC : public ui::UIViewController, public web::WebViewDelegate {
public:
    static constexpr double kBackBarHeight = 49;
    static constexpr const char* kOpenInBrowserQuery = "openInBrowser=true";

    // The product's own domains; the editions' domains unless set.
    static void setOwnDomains(std::vector<std::string> domains);
    static const std::vector<std::string>& ownDomains();
    // Whether a host is one of the own domains or a host below one.
    static bool isOwnHost(const std::string& host);

    PartnerVC();
    ~PartnerVC() override;

    void setRequest(std::optional<net::URLRequest> request) { request_ = std::move(request); }
    const std::optional<net::URLRequest>& request() const { return request_; }
    void setUseBackBar(bool use) { useBackBar_ = use; }
    bool useBackBar() const { return useBackBar_; }
    void setBackBarTitle(std::string title) { backBarTitle_ = std::move(title); }

    web::WebPageView* partnerWebView() const { return webView_.get(); }
    ui::UIActivityIndicatorView* activityIndicator() const { return activityIndicator_.get(); }
    ui::UIView* backBar() const { return backBar_.get(); }
    ui::UILabel* backBarLabel() const { return backBarLabel_.get(); }
    ui::UIButton* closeButton() const { return closeButton_.get(); }

    void closeButtonAction();

    bool shouldStartLoadWithRequest(web::WebView& webView, const net::URLRequest& request,
                                    web::NavigationType type) override;
    void webViewDidFinishLoad(web::WebView& webView) override;
    void didFailLoadWithError(web::WebView& webView, const ns::Error& error) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    std::optional<net::URLRequest> request_;
    bool useBackBar_ = false;
    std::string backBarTitle_;
    std::shared_ptr<web::WebPageView> webView_;
    std::shared_ptr<ui::UIActivityIndicatorView> activityIndicator_;
    std::shared_ptr<ui::UIView> backBar_;
    std::shared_ptr<ui::UILabel> backBarLabel_;
    std::shared_ptr<ui::UIButton> closeButton_;
    ui::NSLayoutConstraintPtr backBarHeightConstraint_;
};

}  // namespace vantuo
