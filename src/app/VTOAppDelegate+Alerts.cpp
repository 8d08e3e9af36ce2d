#include <memory>

#include "app/VTOAppDelegate.h"
#include "app/VTOPortraitViewController.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"

namespace vantuo {

void VTOAppDelegate::presentAlertController(ui::UIAlertController alert) {
    std::weak_ptr<VTOAppDelegate> weakSelf = weak_from_this();
    ns::DispatchQueue::main()->async([weakSelf, alert = std::move(alert)]() mutable {
        auto self = weakSelf.lock();
        if (!self) return;
        // Over what the tab interface presents, else over the tab interface;
        // before it exists, over the window's root.
        if (auto tabs = self->portraitViewController()) {
            // (A presented full-screen controller takes the tabs' view out of
            // the window, so the presented one is asked first.)
            const auto& presented = tabs->presentedViewController();
            if (presented && presented->viewWindow()) {
                ui::AlertPresenter::shared().record(alert, "presented");
                presented->presentViewController(alert, true);
                return;
            }
            if (tabs->viewWindow()) {
                ui::AlertPresenter::shared().record(alert, "tab interface");
                tabs->presentViewController(alert, true);
                return;
            }
        }
        ui::AlertPresenter::shared().present(std::move(alert), "root");
    });
}

void VTOAppDelegate::showAlertWithTitle(std::optional<std::string> title, std::optional<std::string> text) {
    auto alert = ui::UIAlertController::alertControllerWithTitle(std::move(title), std::move(text),
                                                                 ui::UIAlertControllerStyle::Alert);
    alert.addAction(ui::UIAlertAction::actionWithTitle(ns::localized("vto_btn_ok"), ui::UIAlertActionStyle::Default));
    presentAlertController(std::move(alert));
}

}  // namespace vantuo
