/*
 * Builds and runs a table row's edit menu. The constructor measures each entry's title, scales the
 * widths to fit the window, and places a callout above or below the target rect; RowMenuCallout
 * draws the bubble, the arrow and the dividers. A tap on a button goes through choose, and a touch
 * elsewhere on the window-filling layer goes through touchesEnded. Both end in finish, which runs
 * once, removes the menu, and only then calls the chosen and dismissed callbacks.
 */
#include "ui/lists/UITableViewRowMenu.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "ui/controls/UIButton.h"
#include "ui/core/TextLayout.h"
#include "ui/core/UITouch.h"

namespace ui {

namespace {

constexpr CGFloat kRowMenuRadius = 8;
constexpr CGFloat kRowMenuItemPadding = 12;
constexpr CGFloat kRowMenuMargin = 8;
constexpr CGFloat kRowMenuFontSize = 14;

// The dark bubble with its arrow at `arrowX`, pointing down at the row
// (or up when the menu sits below it). Its body is kHeight high.
class RowMenuCallout : public UIView {
public:
    RowMenuCallout(CGFloat arrowX, bool pointsDown) : arrowX_(arrowX), pointsDown_(pointsDown) {
        setBackgroundColor(UIColor::clearColor());
    }
    std::string className() const override { return "UITableViewRowMenuCallout"; }
    bool drawsContent() const override { return true; }
    // The outline is traced clockwise from the top-left corner. The arrow is inserted into the top
    // edge when it points up and into the bottom edge when it points down. The body is kHeight
    // tall and starts at kArrow when the arrow is on top, so body plus arrow fill the kHeight +
    // kArrow frame the menu gives the callout.
    void drawRect(cairo_t* cr, const CGRect&) override {
        const CGRect b = bounds();
        const CGFloat top = pointsDown_ ? 0 : UITableViewRowMenu::kArrow;
        const CGFloat h = UITableViewRowMenu::kHeight, w = b.width(), r = kRowMenuRadius;
        const CGFloat a = UITableViewRowMenu::kArrow;
        // Keeps the arrow's base clear of the rounded corners. For example, with r = 8, a = 8 and
        // w = 100, arrowX is held within 16 to 84.
        const CGFloat x = std::clamp(arrowX_, r + a, w - r - a);
        cairo_new_path(cr);
        cairo_arc(cr, r, top + r, r, M_PI, 1.5 * M_PI);
        if (!pointsDown_) {
            cairo_line_to(cr, x - a, top);
            cairo_line_to(cr, x, 0);
            cairo_line_to(cr, x + a, top);
        }
        cairo_arc(cr, w - r, top + r, r, 1.5 * M_PI, 2 * M_PI);
        cairo_arc(cr, w - r, top + h - r, r, 0, 0.5 * M_PI);
        if (pointsDown_) {
            cairo_line_to(cr, x + a, top + h);
            cairo_line_to(cr, x, top + h + a);
            cairo_line_to(cr, x - a, top + h);
        }
        cairo_arc(cr, r, top + h - r, r, 0.5 * M_PI, M_PI);
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, 0.1, 0.1, 0.1, 0.92);
        cairo_fill(cr);
        // Hairlines between the entries.
        cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
        cairo_set_line_width(cr, 0.5);
        // A divider is drawn at each button's right edge. The last button ends at the callout's
        // width, so the 0.5 test skips it.
        for (const auto& sub : subviews()) {
            const CGFloat edge = sub->frame().maxX();
            if (edge >= w - 0.5) continue;
            cairo_move_to(cr, edge, top);
            cairo_line_to(cr, edge, top + h);
            cairo_stroke(cr);
        }
    }

private:
    CGFloat arrowX_;
    bool pointsDown_;
};

}  // namespace

// Built once on first use and then shared; the order here is the menu's order.
const std::vector<UIMenuEntry>& UITableViewRowMenu::standardEntries() {
    static const std::vector<UIMenuEntry> entries{{"cut:", "Cut"}, {"copy:", "Copy"}, {"paste:", "Paste"}};
    return entries;
}

UITableViewRowMenu::UITableViewRowMenu(std::vector<UIMenuEntry> entries, const CGRect& target, UIView& window,
                                       Chosen chosen, Dismissed dismissed)
    : entries_(std::move(entries)), chosen_(std::move(chosen)), dismissed_(std::move(dismissed)) {
    setBackgroundColor(UIColor::clearColor());
    const CGRect area = window.bounds();
    setFrame(area);
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);

    auto font = UIFont::systemFontOfSize(kRowMenuFontSize);
    std::vector<CGFloat> widths;
    CGFloat total = 0;
    for (const auto& entry : entries_) {
        TextLayoutParams params;
        params.font = font;
        // Each button's natural width is its title's text width rounded up, plus padding on both
        // sides. For example, a title 30.2 wide gives 31 + 24 = 55.
        widths.push_back(std::ceil(TextLayout::make(entry.title, params)->size().width) + 2 * kRowMenuItemPadding);
        total += widths.back();
    }
    // The callout never grows beyond the window width less a margin on each side.
    const CGFloat width = std::min(total, area.width() - 2 * kRowMenuMargin);
    const CGFloat top = area.minY() + window.safeAreaInsets().top;
    const CGFloat full = kHeight + kArrow;
    // Above the row when it fits under the status bar, else below it.
    pointsDown_ = target.minY() - full >= top;
    // When the menu goes below, it starts at the row's bottom but is pulled up so that its own
    // bottom stays inside the window.
    const CGFloat y = pointsDown_ ? target.minY() - full : std::min(target.maxY(), area.maxY() - full);
    // The menu is centred on the target and held inside the margins. The std::max keeps the upper
    // bound at or above the lower one when the callout is as wide as allowed, so clamp gets a
    // valid range.
    const CGFloat x = std::clamp(target.midX() - width / 2, area.minX() + kRowMenuMargin,
                                 std::max(area.minX() + kRowMenuMargin, area.maxX() - kRowMenuMargin - width));
    // The arrow position is given in the callout's own space: the target's centre minus the
    // callout's left edge.
    callout_ = UIView::make<RowMenuCallout>(target.midX() - x, pointsDown_);
    callout_->setFrame({x, y, width, full});
    addSubview(callout_);

    CGFloat left = 0;
    const CGFloat buttonTop = pointsDown_ ? 0 : kArrow;
    // When the width was capped, every button shrinks by the same factor. For example, total 300
    // and width 240 give 0.8, so each button gets 80% of its natural width. With no entries total
    // is 0, and the scale stays 1.
    const CGFloat scale = total > 0 ? width / total : 1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        auto button = UIView::make<UIButton>();
        button->setTitle(entries_[i].title, UIControlStateNormal);
        button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        button->setTitleColor(UIColor::colorWithWhite(1, 0.5), UIControlStateHighlighted);
        button->titleLabel().setFont(font);
        button->setAccessibilityLabel(entries_[i].title);
        const CGFloat w = widths[i] * scale;
        button->setFrame({left, buttonTop, w, kHeight});
        left += w;
        const std::string title = entries_[i].title;
        // The title is captured rather than the index, and choose looks it up again. If two
        // entries share a title, both buttons therefore run the first entry's action.
        button->addTarget([this, title](UIControl&, UIEvent*) { choose(title); }, UIControlEventTouchUpInside);
        callout_->addSubview(button);
    }
}

// Only the first entry with a matching title is used. With no match, the menu stays open and false
// is returned.
bool UITableViewRowMenu::choose(const std::string& title) {
    for (const auto& entry : entries_) {
        if (entry.title != title) continue;
        finish(&entry.action);
        return true;
    }
    return false;
}

// A hit on the callout or one of its buttons goes to that view. Any other point inside the layer
// lands on the menu itself, so its touchesEnded closes it.
UIView* UITableViewRowMenu::hitTest(CGPoint point, UIEvent* event) {
    if (isHidden() || !isUserInteractionEnabled()) return nullptr;
    if (UIView* hit = UIView::hitTest(point, event)) return hit;
    return pointInside(point, event) ? this : nullptr;
}

// A touch that ends on the layer outside the callout dismisses the menu without running any
// action.
void UITableViewRowMenu::touchesEnded(const UITouchSet&, UIEvent*) { finish(nullptr); }

// done_ makes a second call, such as a later touch arriving after a button tap, do nothing. keep
// holds a reference so the object stays alive for the callbacks even if the superview held the
// last other one.
void UITableViewRowMenu::finish(const std::string* action) {
    if (done_) return;
    done_ = true;
    // The menu goes before the action runs, so an action may open another.
    auto keep = shared_from_this();
    // The action is copied out of entries_ before the menu is removed. chosen_ is called only when
    // there is an action, and dismissed_ is called in both cases, after chosen_.
    const std::string chosen = action ? *action : std::string();
    removeFromSuperview();
    if (action && chosen_) chosen_(chosen);
    if (dismissed_) dismissed_();
}

}  // namespace ui
