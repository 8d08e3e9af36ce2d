/*
 * Adds a cast button to a screen's navigation bar and wires its tap to cast analytics, leaving any
 * existing right button in place.
 */
#include "playback/UIViewController+ChromeCast.h"

#include "playback/GoogleCastManager.h"
#include "sdk/views/CastViews.h"
#include "ui/controllers/UIViewController.h"
#include "ui/controls/UIBarButtonItem.h"
#include "ui/core/UIColor.h"

namespace vantuo {

void setupChromeCast(ui::UIViewController& controller) {
    auto& item = controller.navigationItem();
    // An existing right button is kept, so repeated calls never add a second cast button.
    if (item.rightBarButtonItem()) return;
    auto button = ui::UIView::make<sdk::CastButton>(ui::CGRect{0, 0, 26, 50});
    button->setTintColor(ui::UIColor::whiteColor());
    button->setContentEdgeInsets({0, 0, 0, -2});
    // This tap handler only reports analytics; the button does not capture the controller.
    button->addTarget(
        [](ui::UIControl&, ui::UIEvent*) { GoogleCastManager::sharedInstance()->reportCastButtonAnalytics(); },
        ui::UIControlEventTouchUpInside);
    item.setRightBarButtonItem(std::make_shared<ui::UIBarButtonItem>(button));
}

}  // namespace vantuo
