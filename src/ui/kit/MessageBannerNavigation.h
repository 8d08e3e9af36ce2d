#pragma once

#include "ui/controllers/UIViewController.h"

namespace vantuo {

// Where a banner goes in its host: the container view, the view it must
// stay below (the navigation bar) and the offset that view takes up.
struct BannerContainer {
    ui::UIView* view = nullptr;
    const ui::UIView* below = nullptr;
    double topOffset = 0;
};

// The host's navigation controller (the host itself or its parent) with a
// visible bar, when `belowBar`: the banner slides from under that bar.
// Otherwise the host's own view (or that of the last controller it
// presents).
BannerContainer bannerContainer(ui::UIViewController& host, bool belowBar);
// The navigation bar of `controller` (a navigation controller) is hidden
// either way; false for other controllers.
bool navigationBarHidden(const ui::UIViewController& controller);
// For the top banner's background: the host's navigation bar (its
// navigation controller's, or its own when it is one) is missing, hidden or
// opaque.
bool navigationBarHiddenOrOpaque(const ui::UIViewController& host);
// The height of the toolbar the host's navigation controller shows, or 0.
double visibleToolbarHeight(const ui::UIViewController& host);

}  // namespace vantuo
