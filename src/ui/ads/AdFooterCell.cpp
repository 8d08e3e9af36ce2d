/*
 * Hosts a medium-rectangle banner in a table cell and reports the banner's outcome through
 * notifications. The constructor centres a fixed-size area in the content view. loadRectAd reads
 * the tag from the main bundle and the device idiom, then hands both to the two-argument overload,
 * which configures the banner and sends the request. On success the delegate callbacks post
 * "prohibit" at once; on failure they queue "allow" to be posted when idle.
 */
#include "ui/ads/AdFooterCell.h"

#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "service/VTOAdvertising.h"
#include "ui/controllers/UIViewController.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/host/Screen.h"

namespace vantuo {

AdFooterCell::AdFooterCell(ui::UITableViewCellStyle style, std::string reuseIdentifier)
    : ui::UITableViewCell(style, std::move(reuseIdentifier)),
      rectAdBanner_(sdk::BannerView::create(sdk::kAdSizeMediumRectangle)),
      bannerArea_(ui::UIView::make<ui::UIView>()) {
    ui::UIView& content = contentView();
    content.addSubview(bannerArea_);
    // The area's size comes from the same rectangle-banner constants that the overload later gives
    // the banner as its ad size.
    ui::makeConstraints(*bannerArea_, [&](ui::ConstraintMaker& make) {
        make.center().equalTo(content);
        make.width().equalTo(VTOAdvertising::kRectBannerWidth);
        make.height().equalTo(VTOAdvertising::kRectBannerHeight);
    });
}

void AdFooterCell::loadRectAd() {
    std::optional<std::string> tag;
    // A missing key or a non-string value leaves the tag empty, and rectBannerAdUnit decides from
    // that.
    if (auto value = ns::Bundle::main().objectForInfoDictionaryKey(VTOAdvertising::kRectBannerHomeAdTagKey))
        if (value->isString()) tag = *value->getString();
    loadRectAd(tag, ui::Screen::main().idiom() == ui::UIUserInterfaceIdiom::Phone);
}

void AdFooterCell::loadRectAd(const std::optional<std::string>& homeAdTag, bool phone) {
    auto unit = VTOAdvertising::rectBannerAdUnit(homeAdTag, phone);
    // Without a unit the banner stays unconfigured and no request is sent.
    if (!unit) return;
    rectAdBanner_->setAdUnitID(*unit);
    rectAdBanner_->setRootViewController(tabBarController_);
    // The delegate comes from shared_from_this, so this overload must run on a cell owned by a
    // shared_ptr.
    rectAdBanner_->setDelegate(std::dynamic_pointer_cast<sdk::BannerViewDelegate>(shared_from_this()));
    rectAdBanner_->setAdSize({VTOAdvertising::kRectBannerWidth, VTOAdvertising::kRectBannerHeight});
    rectAdBanner_->loadRequest(sdk::AdRequest{});
}

void AdFooterCell::adViewDidReceiveAd(sdk::BannerView&) {
    ns::NotificationCenter::defaultCenter().post(VTOAdvertising::kProhibitHomeAdBannerNotification, this);
}

void AdFooterCell::didFailToReceiveAdWithError(sdk::BannerView&, const ns::Error&) {
    // Coalescing on the name folds failures queued before the run loop goes idle into one allow
    // notification.
    ns::NotificationQueue::defaultQueue().enqueue(
        ns::Notification{VTOAdvertising::kAllowHomeAdBannerNotification, this, {}, {}},
        ns::NotificationQueue::PostingStyle::WhenIdle, ns::NotificationQueue::CoalesceOnName);
}

}  // namespace vantuo
