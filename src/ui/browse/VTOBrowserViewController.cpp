/*
 * Supplies the shared helpers of the browse pages: queuing the full-screen timer reset and
 * attaching child controllers. nextResponder queues the reset each time the responder chain is
 * walked past this controller, then defers to the base class.
 */
#include "ui/browse/VTOBrowserViewController.h"

#include "foundation/NotificationCenter.h"
#include "playback/VTOStreamerSession.h"

namespace vantuo {

void vto_enqueueResetFullScreenTimer() {
    ns::NotificationQueue::defaultQueue().enqueue(
        {kResetFullScreenTimerNotification, nullptr, {}, {}}, ns::NotificationQueue::PostingStyle::WhenIdle,
        ns::NotificationQueue::CoalesceOnName | ns::NotificationQueue::CoalesceOnSender);
}

ui::UIViewControllerPtr VTOBrowserViewController::addViewForController(const ui::UIViewControllerPtr& child,
                                                                        ui::UIView& container) {
    if (!child) return child;
    addChildViewController(child);
    const auto& childView = child->view();
    childView->setTranslatesAutoresizingMaskIntoConstraints(false);
    container.addSubview(childView);
    // didMoveToParentViewController comes after the view is in the container, completing the
    // containment sequence begun by addChildViewController.
    child->didMoveToParentViewController(this);
    return child;
}

ui::UIResponder* VTOBrowserViewController::nextResponder() const {
    vto_enqueueResetFullScreenTimer();
    return ui::UIViewController::nextResponder();
}

}  // namespace vantuo
