/*
 * Builds an alert with no title, the message and one cancel-style Ok action. It hands the alert to
 * the caller's handler or, when that is empty, to the shared presenter.
 */
#include "timer/VTOTimerAlert.h"

#include <optional>
#include <utility>

#include "foundation/Bundle.h"
#include "ui/AlertPresenter.h"

namespace vantuo {

void VTOTimerAlert::show(const std::string& message, const Handler& handler) {
    auto alert = ui::UIAlertController::alertControllerWithTitle(std::nullopt, message, ui::UIAlertControllerStyle::Alert);
    alert.addAction(ui::UIAlertAction::actionWithTitle(ns::localized("Ok"), ui::UIAlertActionStyle::Cancel,
                                                       [](const ui::UIAlertAction&) {}));
    if (handler) {
        handler(std::move(alert));
    } else {
        ui::AlertPresenter::shared().present(std::move(alert));
    }
}

}  // namespace vantuo
