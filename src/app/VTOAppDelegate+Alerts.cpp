#include <memory>

#include "app/VTOAppDelegate.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"

void VTOAppDelegate::presentAlertController(ui::UIAlertController alert) {
    std::weak_ptr<VTOAppDelegate> weakSelf = weak_from_this();
    ns::DispatchQueue::main()->async([weakSelf, alert = std::move(alert)]() mutable {
        if (!weakSelf.lock()) return;
        // No tab interface or presented controller exists yet: the alert
        // goes over the root, where the headless presenter records it.
        ui::AlertPresenter::shared().present(std::move(alert), "root");
    });
}

void VTOAppDelegate::showAlertWithTitle(std::optional<std::string> title, std::optional<std::string> text) {
    auto alert = ui::UIAlertController::alertControllerWithTitle(std::move(title), std::move(text),
                                                                 ui::UIAlertControllerStyle::Alert);
    alert.addAction(ui::UIAlertAction::actionWithTitle(ns::localized("vto_btn_ok"), ui::UIAlertActionStyle::Default));
    presentAlertController(std::move(alert));
}
