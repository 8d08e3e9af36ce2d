/*
 * Keeps a process-wide, mutex-guarded record of presented alerts and lets a caller tap an alert's
 * button by index. present appends the alert with the name of what it was shown over, then hands
 * that record to the observer; the reading calls copy out under the same lock, and resetForTesting
 * empties both the list and the observer.
 */
#include "ui/UIAlertController.h"

#include "foundation/SingletonResets.h"

namespace ui {

namespace {

// Tests drop the shared instance between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kResetRegistered =
    ns::SingletonResets::add("ui::AlertPresenter", [] { AlertPresenter::resetForTesting(); });

}  // namespace

// An index equal to or past the number of buttons returns false and runs nothing; a button with an
// empty handler still counts as tapped and returns true.
bool UIAlertController::tapActionAtIndex(std::size_t index) const {
    if (index >= actions.size()) return false;
    const auto& action = actions[index];
    if (action.handler) action.handler(action);
    return true;
}

AlertPresenter& AlertPresenter::shared() {
    static AlertPresenter presenter;
    return presenter;
}

void AlertPresenter::present(UIAlertController alert, std::string over) {
    Observer observer;
    Presentation presentation{std::move(alert), std::move(over)};
    {
        std::lock_guard lock(mutex_);
        presentations_.push_back(presentation);
        // The observer is copied under the lock and called after it is released, so an observer
        // that calls back into the presenter (count, lastAlert, even present) does not block on
        // the non-recursive mutex.
        observer = observer_;
    }
    if (observer) observer(presentation);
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
    p.observer_ = nullptr;
}

}  // namespace ui
