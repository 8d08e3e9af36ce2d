#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/core/UIView.h"

namespace ui {

// One entry of a row's edit menu: the action's name as the delegate knows
// it ("copy:") and the title shown ("Copy").
struct UIMenuEntry {
    std::string action;
    std::string title;
};

// The edit menu a long press opens over a table row: a dark callout with
// one button per entry, pointing at the row. It is shown in a transparent
// layer that fills the window, so a touch beside the callout only closes
// it. Made and removed by the table; found by tests through the window.
class UITableViewRowMenu : public UIView {
public:
    static constexpr CGFloat kHeight = 36;
    static constexpr CGFloat kArrow = 8;

    // The standard actions a table row's menu may offer, in menu order.
    static const std::vector<UIMenuEntry>& standardEntries();

    using Chosen = std::function<void(const std::string& action)>;
    using Dismissed = std::function<void()>;
    // A menu over `window` pointing at `target` (window space), above it
    // when there is room, else below.
    UITableViewRowMenu(std::vector<UIMenuEntry> entries, const CGRect& target, UIView& window, Chosen chosen,
                       Dismissed dismissed);
    std::string className() const override { return "UITableViewRowMenu"; }

    const std::vector<UIMenuEntry>& entries() const { return entries_; }
    // The callout (the buttons' superview).
    UIView* callout() const { return callout_.get(); }
    bool pointsDown() const { return pointsDown_; }

    // Runs the entry's action, as a tap on its button does (false when the
    // menu has no such title).
    bool choose(const std::string& title);

    // A touch that misses the callout closes the menu.
    UIView* hitTest(CGPoint point, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;

private:
    void finish(const std::string* action);

    std::vector<UIMenuEntry> entries_;
    std::shared_ptr<UIView> callout_;
    bool pointsDown_ = true;
    bool done_ = false;
    Chosen chosen_;
    Dismissed dismissed_;
};

}  // namespace ui
