#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sdk/Ads.h"
#include "ui/lists/UITableViewCell.h"

namespace ui {
class UIViewController;
}

namespace vantuo {

// The home footer with a 300 x 250 rectangle banner. It tells the home
// screen whether a banner holds the footer ("prohibitHomeAdBanner" when an
// ad arrived, "allowHomeAdBanner" when idle after a failure). Nothing in
// the application loads it.
class AdFooterCell : public ui::UITableViewCell, public sdk::BannerViewDelegate {
public:
    explicit AdFooterCell(ui::UITableViewCellStyle style = ui::UITableViewCellStyle::Default,
                          std::string reuseIdentifier = {});
    std::string className() const override { return "AdFooterCell"; }

    // The banner's model and the empty area it would draw in.
    const std::shared_ptr<sdk::BannerView>& rectAdBanner() const { return rectAdBanner_; }
    ui::UIView& rectAdBannerView() const { return *bannerArea_; }
    // The banner's root view controller; nothing sets it.
    std::weak_ptr<ui::UIViewController> tabBarController() const { return tabBarController_; }
    void setTabBarController(std::weak_ptr<ui::UIViewController> c) { tabBarController_ = std::move(c); }

    // Loads the banner of the localized "RectBanner.homeAdTag"; nothing
    // without a tag.
    void loadRectAd();
    // As above with a given tag and device, for callers that know both.
    void loadRectAd(const std::optional<std::string>& homeAdTag, bool phone);

    void adViewDidReceiveAd(sdk::BannerView&) override;
    void didFailToReceiveAdWithError(sdk::BannerView&, const ns::Error&) override;

private:
    std::shared_ptr<sdk::BannerView> rectAdBanner_;
    std::shared_ptr<ui::UIView> bannerArea_;
    std::weak_ptr<ui::UIViewController> tabBarController_;
};

}  // namespace vantuo
