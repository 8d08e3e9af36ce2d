#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/core/Geometry.h"

namespace ui {

class UIView;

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

using UIPopoverArrowDirection = unsigned;
inline constexpr UIPopoverArrowDirection UIPopoverArrowDirectionUp = 1u << 0;
inline constexpr UIPopoverArrowDirection UIPopoverArrowDirectionDown = 1u << 1;
inline constexpr UIPopoverArrowDirection UIPopoverArrowDirectionLeft = 1u << 2;
inline constexpr UIPopoverArrowDirection UIPopoverArrowDirectionRight = 1u << 3;
inline constexpr UIPopoverArrowDirection UIPopoverArrowDirectionAny = 0xFu;

// Where an action sheet points on the pad: a rectangle in a view's
// coordinates. Without a source view the sheet stands at the bottom centre.
struct UIPopoverPresentationController {
    std::weak_ptr<UIView> sourceView;
    CGRect sourceRect = CGRectZero;
    UIPopoverArrowDirection permittedArrowDirections = UIPopoverArrowDirectionAny;
};

// An alert as a value: title, message, style and buttons. Absent title or
// message: the alert has none. Presented with
// UIViewController::presentViewController(alert, ...).
struct UIAlertController {
    std::optional<std::string> title;
    std::optional<std::string> message;
    UIAlertControllerStyle preferredStyle = UIAlertControllerStyle::Alert;
    std::vector<UIAlertAction> actions;
    // Used when an action sheet is shown as a popover (the pad).
    UIPopoverPresentationController popover;

    static UIAlertController alertControllerWithTitle(std::optional<std::string> title,
                                                      std::optional<std::string> message,
                                                      UIAlertControllerStyle style) {
        return UIAlertController{std::move(title), std::move(message), style, {}, {}};
    }
    void addAction(UIAlertAction action) { actions.push_back(std::move(action)); }
    UIPopoverPresentationController* popoverPresentationController() {
        return preferredStyle == UIAlertControllerStyle::ActionSheet ? &popover : nullptr;
    }

    // Taps the button at the index (runs its handler); false when there is
    // no such button.
    bool tapActionAtIndex(std::size_t index) const;
    // The index of the first action with the title.
    std::optional<std::size_t> indexOfAction(std::string_view title) const;
};

// Shows an alert over the key window's top-most presented controller. The
// controllers install it when the first view controller is made: before
// there is one, no screen can show an alert. It lives in this header, not in
// a library, so that code that only records alerts (the terminal player)
// links none of the controllers' drawing.
using AlertScreenPresenter = void (*)(const UIAlertController& alert);
inline std::atomic<AlertScreenPresenter> gAlertScreenPresenter{nullptr};

}  // namespace ui
