#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ui {

enum class UIAlertActionStyle { Default, Cancel, Destructive };
enum class UIAlertControllerStyle { ActionSheet, Alert };

// One button of an alert.
struct UIAlertAction {
    std::string title;
    UIAlertActionStyle style = UIAlertActionStyle::Default;
    // Runs when the button is tapped; may be empty.
    std::function<void(const UIAlertAction&)> handler;

    static UIAlertAction actionWithTitle(std::string title, UIAlertActionStyle style,
                                         std::function<void(const UIAlertAction&)> handler = {}) {
        return UIAlertAction{std::move(title), style, std::move(handler)};
    }
};

// An alert as a value: title, message, style and buttons. Absent title or
// message: the alert has none.
struct UIAlertController {
    std::optional<std::string> title;
    std::optional<std::string> message;
    UIAlertControllerStyle preferredStyle = UIAlertControllerStyle::Alert;
    std::vector<UIAlertAction> actions;

    static UIAlertController alertControllerWithTitle(std::optional<std::string> title,
                                                      std::optional<std::string> message,
                                                      UIAlertControllerStyle style) {
        return UIAlertController{std::move(title), std::move(message), style, {}};
    }
    void addAction(UIAlertAction action) { actions.push_back(std::move(action)); }

    // Taps the button at the index (runs its handler); false when there is
    // no such button.
    bool tapActionAtIndex(std::size_t index) const;
};

// Where alerts appear until the application has screens: each presented
// alert is recorded in order; tests and the console front end read them and
// may tap their buttons. Thread-safe.
class AlertPresenter {
public:
    static AlertPresenter& shared();

    // Records the alert; `over` names the controller it was presented on
    // ("root" before any screen exists).
    void present(UIAlertController alert, std::string over = "root");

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
    Observer observer_;
};

}  // namespace ui
