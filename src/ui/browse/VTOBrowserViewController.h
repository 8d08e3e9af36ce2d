#pragma once

#include <memory>
#include <string>

#include "ui/controllers/UIViewController.h"

namespace vantuo {

// Every touch routed through a browse screen restarts the timer after which
// the full-screen player may appear: "ResetFullScreenTimer" is queued to be
// posted when the run loop is idle, coalesced by name and sender, so many
// touches of one pass post it once.
void vto_enqueueResetFullScreenTimer();

// The base of the pages composed of child controllers (discover, station
// page, my stuff, for you): adds children and keeps the full-screen timer
// from running out while the listener uses the page.
class VTOBrowserViewController : public ui::UIViewController {
public:

    // Makes `child` this page's child with its view (without autoresizing
    // constraints) inside `container`, and returns it; the caller places
    // the view with constraints.
    ui::UIViewControllerPtr addViewForController(const ui::UIViewControllerPtr& child, ui::UIView& container);

    ui::UIResponder* nextResponder() const override;
};

}  // namespace vantuo
