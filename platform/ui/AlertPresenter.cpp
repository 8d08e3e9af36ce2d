/*
 * Keeps the shared alert log. present and record append each alert under a mutex, then hand it to
 * the observer after unlocking; present also passes it to gAlertScreenPresenter when one is set.
 * Tapping prefers an AlertViewController at the top of the key window's presentation chain.
 * Otherwise it answers the last recorded alert directly, with answered_ marking how far headless
 * taps have gone.
 */
#include "ui/AlertPresenter.h"

#include "foundation/SingletonResets.h"
#include "ui/controllers/AlertViewController.h"
#include "ui/controls/UIButton.h"
#include "ui/core/UIWindow.h"

namespace ui {

namespace {

// Tests drop the shared instance between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kResetRegistered =
    ns::SingletonResets::add("ui::AlertPresenter", [] { AlertPresenter::resetForTesting(); });

}  // namespace

AlertPresenter& AlertPresenter::shared() {
    // Created on first use with thread-safe static initialisation; resetForTesting clears its
    // contents but keeps the instance.
    static AlertPresenter presenter;
    return presenter;
}

namespace {

// The key window's top-most presented controller (the root when nothing
// is presented); null without a root controller.
std::shared_ptr<UIViewController> topController() {
    UIWindow* window = UIWindow::keyWindow();
    if (!window) return nullptr;
    auto top = std::dynamic_pointer_cast<UIViewController>(window->rootViewController());
    while (top && top->presentedViewController()) top = top->presentedViewController();
    return top;
}

}  // namespace

void AlertPresenter::record(UIAlertController alert, std::string over) {
    Observer observer;
    Presentation presentation{std::move(alert), std::move(over)};
    {
        std::lock_guard lock(mutex_);
        presentations_.push_back(presentation);
        observer = observer_;
    }
    // The observer is called outside the lock, so it can call presentations() or count() without
    // deadlocking.
    if (observer) observer(presentation);
}

void AlertPresenter::present(UIAlertController alert, std::string over) {
    Observer observer;
    // The alert is copied into the record, not moved, because it is still needed for the screen
    // presenter below.
    Presentation presentation{alert, std::move(over)};
    {
        std::lock_guard lock(mutex_);
        presentations_.push_back(presentation);
        observer = observer_;
    }
    if (observer) observer(presentation);
    // When no screen presenter is set, a headless run only records the alert.
    if (auto show = gAlertScreenPresenter.load()) show(alert);
}

std::shared_ptr<AlertViewController> AlertPresenter::visibleAlertController() {
    return std::dynamic_pointer_cast<AlertViewController>(topController());
}

std::optional<UIAlertController> AlertPresenter::visibleAlert() {
    auto shown = visibleAlertController();
    if (!shown) return std::nullopt;
    return shown->alert();
}

bool AlertPresenter::tapAction(std::string_view title) {
    if (auto shown = visibleAlertController()) {
        auto index = shown->alert().indexOfAction(title);
        // An alert on screen that was already answered refuses further taps.
        if (!index || shown->isAnswered()) return false;
        // Through the drawn button when there is one, as a finger would.
        if (auto* button = shown->buttonForAction(*index)) {
            button->sendActionsForControlEvents(UIControlEventTouchUpInside);
            return true;
        }
        return shown->tapActionAtIndex(*index);
    }
    UIAlertController alert;
    {
        std::lock_guard lock(mutex_);
        // answered_ equal to the count means the latest alert was already tapped. After three
        // alerts and a headless tap, answered_ is 3; a fourth present lifts the count to 4, so one
        // more tap succeeds. Only the last alert can be answered this way.
        if (presentations_.empty() || answered_ >= presentations_.size()) return false;
        alert = presentations_.back().alert;
        if (!alert.indexOfAction(title)) return false;
        answered_ = presentations_.size();
    }
    // The action runs after the lock is released, so its handler may present another alert.
    return alert.tapActionAtIndex(*alert.indexOfAction(title));
}

std::vector<AlertPresenter::Presentation> AlertPresenter::presentations() const {
    std::lock_guard lock(mutex_);
    return presentations_;
}

std::size_t AlertPresenter::count() const {
    std::lock_guard lock(mutex_);
    return presentations_.size();
}

std::optional<UIAlertController> AlertPresenter::lastAlert() const {
    std::lock_guard lock(mutex_);
    if (presentations_.empty()) return std::nullopt;
    return presentations_.back().alert;
}

void AlertPresenter::setObserver(Observer observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void AlertPresenter::resetForTesting() {
    auto& p = shared();
    std::lock_guard lock(p.mutex_);
    p.presentations_.clear();
    p.answered_ = 0;
    // The observer is cleared as well, so one test's observer does not see the next test's alerts.
    p.observer_ = nullptr;
}

}  // namespace ui
