#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/core/UILabel.h"
#include "ui/settings/VTOWebPageViewController.h"

namespace vantuo {

// The about page: the application's name, version and build above the
// edition's legal notice, in the application's language. The notice is
// requested each time the page is about to appear and stopped when it is
// about to disappear; one that cannot be loaded shows a message.
class VTOInfoAboutViewController : public VTOWebPageViewController {
public:
    VTOInfoAboutViewController();

    // The legal notice's address for a localization ("de", "pt-BR").
    static std::optional<std::string> pageAddress(const std::string& localization);
    // "<display name> <version> (<build>)".
    static std::string appNameText();

    ui::UILabel* appNameLabel() const { return appNameLabel_.get(); }
    web::WebPageView* legalNoticeWebView() const { return webView_.get(); }

    void loadWebView();

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

private:
    void makeLayoutConstraints();

    std::shared_ptr<ui::UILabel> appNameLabel_;
};

}  // namespace vantuo
