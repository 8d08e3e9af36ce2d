#include <memory>

#include "app/VTOAppDelegate.h"
#include "app/VTOPortraitViewController.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"

void VTOAppDelegate::presentAlertController(ui::UIAlertController alert) {
    std::weak_ptr<VTOAppDelegate> weakSelf = weak_from_this();
    ns::DispatchQueue::main()->async([weakSelf, alert = std::move(alert)]() mutable {
        auto self = weakSelf.lock();
        if (!self) return;
        // Over what the tab interface presents, else over the tab interface;
        // before it exists, over the window's root.
        if (auto tabs = self->portraitViewController(); tabs && tabs->viewWindow()) {
            const auto presented = tabs->presentedViewController();
            ui::UIViewController& over = presented ? *presented : static_cast<ui::UIViewController&>(*tabs);
            ui::AlertPresenter::shared().record(alert, presented ? "presented" : "tab interface");
            over.presentViewController(alert, true);
            return;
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
