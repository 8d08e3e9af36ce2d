#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/controllers/UIAlertController.h"
#include "ui/controllers/UIViewController.h"

namespace ui {

class UIButton;
class UILabel;
class UIControl;

// Shows a UIAlertController in the window, as the platform draws it:
// - an alert: a rounded white panel 270 points wide in the middle of a
//   dimmed screen, the title bold, the message below, then the buttons
//   under hairlines (two side by side when each title keeps the panel's
//   16-point side margins in its half, otherwise stacked);
// - an action sheet: a rounded panel of 57-point rows along the bottom,
//   8 points from the edges, with the cancel button in a panel of its own
//   below; on the pad a 304-point panel next to the popover's source
//   rectangle, without the cancel button (a tap beside it cancels).
// Default buttons are tinted blue, cancel bold, destructive red. A tap on a
// button dismisses the alert and then runs that action's handler, once; the
// other buttons no longer react. It presents itself over the presenter
// (which stays shown), fading in (alert) or sliding up (sheet).
// While it shows it holds the keyboard: Return taps its default action (the
// one action of the default style, when there is just one), Escape its
// cancel action (else the only action of a one-button alert, or, for a
// popover, what a tap beside it does); other keys and typed text go nowhere.
class AlertViewController : public UIViewController {
public:
    explicit AlertViewController(UIAlertController alert);
    ~AlertViewController() override;

    const UIAlertController& alert() const { return alert_; }
    bool isPopover() const;
    // Taps the button of the action with the title; false when there is no
    // such action (or one was tapped already).
    bool tapActionWithTitle(std::string_view title);
    bool tapActionAtIndex(std::size_t index);
    // Whether a button was tapped (the alert is going).
    bool isAnswered() const { return tapped_; }
    // The drawn button of an action (null for a hidden one: the cancel
    // action of a popover).
    UIButton* buttonForAction(std::size_t index) const;
    // The panel holding title, message and buttons, in the view's space.
    CGRect panelFrame() const;
    // The action a key would tap (Return: default, Escape: cancel), if any.
    std::optional<std::size_t> actionForKey(UIKey key) const;
    bool handleKeyOnTop(UIKey key) override;

protected:
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

private:
    class Transition;
    void layoutAlert(CGSize size);
    void layoutSheet(CGSize size);
    void layoutPopover(CGSize size);
    double layoutHeader(UIView& panel, double width, double top, double side, bool sheet);
    // A tap beside a popover: its cancel action, else it goes without one.
    void cancelFromOutside();

    UIAlertController alert_;
    std::shared_ptr<Transition> transition_;
    UIViewPtr sheet_;        // what slides: the panels of a sheet
    UIViewPtr panel_;        // title, message, buttons
    UIViewPtr cancelPanel_;  // an action sheet's cancel button
    std::shared_ptr<UIControl> outside_;
    std::shared_ptr<UILabel> titleLabel_, messageLabel_;
    std::vector<std::shared_ptr<UIButton>> buttons_;  // per action, null when hidden
    std::vector<UIViewPtr> separators_;
    CGSize laidOut_ = CGSizeZero;
    bool tapped_ = false;
};

}  // namespace ui
