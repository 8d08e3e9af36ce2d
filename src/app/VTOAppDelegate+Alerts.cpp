#include <memory>

#include "app/VTOAppDelegate.h"
#include "app/VTOPortraitViewController.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "ui/core/UIWindow.h"
#include "foundation/TerminalText.h"

namespace vantuo {

void VTOAppDelegate::presentAlertController(ui::UIAlertController alert) {
    std::weak_ptr<VTOAppDelegate> weakSelf = weak_from_this();
    ns::DispatchQueue::main()->async([weakSelf, alert = std::move(alert)]() mutable {
        if (auto self = weakSelf.lock()) self->presentAlertWhenSettled(std::move(alert), 0);
    });
}

void VTOAppDelegate::presentAlertWhenSettled(ui::UIAlertController alert, int waits, bool moved) {
    // Over what the tab interface presents, else over the tab interface;
    // before it exists, over the window's root.
    if (auto tabs = portraitViewController()) {
        // (A presented full-screen controller takes the tabs' view out of
        // the window, so the presented one is asked first.)
        // The top of what is presented: an alert over an alert already on
        // the screen was refused ("is already presenting") and never seen.
        auto presented = tabs->presentedViewController();
        while (presented && presented->presentedViewController() &&
               presented->presentedViewController()->viewWindow())
            presented = presented->presentedViewController();
        if (presented && presented->viewWindow()) {
            // One on its way out (the full-screen player making way for a
            // timer screen) would take the alert with it: the alert waits
            // until it has gone.
            constexpr int kMostWaits = 50;
            if (presented->isBeingDismissed() && waits < kMostWaits) {
                std::weak_ptr<VTOAppDelegate> weakSelf = weak_from_this();
                ns::DispatchQueue::main()->after(kAlertSettleWait,
                                                 [weakSelf, alert = std::move(alert), waits, moved]() mutable {
                    if (auto self = weakSelf.lock()) self->presentAlertWhenSettled(std::move(alert), waits + 1, moved);
                });
                return;
            }
            if (!moved) {
                logShownAlert(alert);
                ui::AlertPresenter::shared().record(alert, "presented");
            }
            presented->presentViewController(alert, !moved);
            return;
        }
        if (tabs->viewWindow()) {
            if (!moved) {
                logShownAlert(alert);
                ui::AlertPresenter::shared().record(alert, "tab interface");
            }
            tabs->presentViewController(alert, !moved);
            return;
        }
    }
    if (moved) {
        // Recorded (and printed) when it was first shown: only put back on
        // screen, over whatever is on top.
        auto window = window_.lock();
        auto top = window ? std::dynamic_pointer_cast<ui::UIViewController>(window->rootViewController()) : nullptr;
        while (top && top->presentedViewController()) top = top->presentedViewController();
        if (top && top->viewWindow()) top->presentViewController(alert, false);
        return;
    }
    logShownAlert(alert);
    ui::AlertPresenter::shared().present(std::move(alert), "root");
}

// Alerts are in the log as the screens are, so that a listener's log (and
// a test reading a program's output) shows what the listener was told.
void VTOAppDelegate::logShownAlert(const ui::UIAlertController& alert) {
    std::string text = alert.title.value_or("");
    if (alert.message) text += (text.empty() ? "" : ": ") + *alert.message;
    ns::Log::info("screen", "shown: alert \"" + ns::terminalQuoted(text) + "\"");
}

void VTOAppDelegate::showAlertWithTitle(std::optional<std::string> title, std::optional<std::string> text) {
    auto alert = ui::UIAlertController::alertControllerWithTitle(std::move(title), std::move(text),
                                                                 ui::UIAlertControllerStyle::Alert);
    alert.addAction(ui::UIAlertAction::actionWithTitle(ns::localized("vto_btn_ok"), ui::UIAlertActionStyle::Default));
    presentAlertController(std::move(alert));
}

}  // namespace vantuo
