#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/controllers/UIAlertController.h"

namespace ui {

class AlertViewController;

// Where alerts raised below the screens appear, and the tests' handle on
// alerts: each alert given to present() is recorded in order (the console
// front end prints them) and, when the key window has a root controller,
// shown for real over the top-most presented controller. Tests find the
// alert on screen, read it and tap its buttons by title. Recording is
// thread-safe; showing and tapping happen on the main thread.
class AlertPresenter {
public:
    static AlertPresenter& shared();

    // Records the alert and shows it when there is a screen; `over` names
    // the controller it was presented on ("root" before any screen exists).
    void present(UIAlertController alert, std::string over = "root");
    // Records the alert only: for a caller that shows it over a controller
    // of its own choice.
    void record(UIAlertController alert, std::string over);

    // The alert on screen: the key window's top-most presented controller
    // when that is an alert (however it was presented), else null.
    static std::shared_ptr<AlertViewController> visibleAlertController();
    static std::optional<UIAlertController> visibleAlert();
    // Taps the action with the title: on the alert on screen (which then
    // goes, and the handler runs once it has), else on the last recorded
    // alert (its handler runs now; each recorded alert answers one tap).
    // False when there is no such action or it was answered already.
    bool tapAction(std::string_view title);

    struct Presentation {
        UIAlertController alert;
        std::string over;
    };
    std::vector<Presentation> presentations() const;
    std::size_t count() const;
    // The last alert presented; absent when none was.
    std::optional<UIAlertController> lastAlert() const;
    // Observers see each alert as it is presented (the console prints it).
    using Observer = std::function<void(const Presentation&)>;
    void setObserver(Observer observer);

    static void resetForTesting();

private:
    mutable std::mutex mutex_;
    std::vector<Presentation> presentations_;
    std::size_t answered_ = 0;  // recorded alerts already tapped headlessly
    Observer observer_;
};

}  // namespace ui
