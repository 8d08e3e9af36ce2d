// Editing: the editing state, swipe actions, reordering by drag and the
// row's edit menu.
#include <algorithm>
#include <cmath>

#include "foundation/Log.h"
#include "ui/animation/UIViewAnimation.h"
#include "ui/controls/UIButton.h"
#include "ui/core/TextLayout.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/core/UIWindow.h"
#include "ui/lists/UITableView.h"

namespace ui {

// When editing is already off and stays off, the call only closes a swiped row and returns.
// Otherwise, a call that does not change the state returns at once. A real change closes any
// swiped row without animation and closes the row menu. It then reconfigures every visible cell
// with the new state. On entering editing it also empties the selection, after visibly deselecting
// the cells that are on screen.
void UITableView::setEditing(bool editing, bool animated) {
    // Leaving editing also closes a row opened by a swipe (a swiped row
    // counts as editing on the platform).
    if (!editing && !editing_) {
        hideSwipeActions(animated);
        return;
    }
    if (editing_ == editing) return;
    if (swiped_) hideSwipeActions(false);
    hideRowMenu();
    // The flag changes before the loop below, so the cells are reconfigured after the state has
    // already moved.
    editing_ = editing;
    for (auto& [p, c] : visible_) configureCellForDisplay(*c, p, animated);
    if (editing) {
        for (NSIndexPath q : selected_)
            if (auto c = cellForRowAtIndexPath(q)) c->setSelected(false, false);
        selected_.clear();
    }
}

std::optional<NSIndexPath> UITableView::swipedRow() const { return swiped_; }

// swiped_ is cleared first, so the state resets even when the swiped row is off screen and has no
// cell. Without animation, or without a window, the offset snaps to 0 and the strip goes at once.
void UITableView::hideSwipeActions(bool animated) {
    if (!swiped_) return;
    auto cell = cellForRowAtIndexPath(*swiped_);
    swiped_.reset();
    if (!cell) return;
    if (!animated || !window()) {
        cell->setSwipeOffset(0);
        cell->setSwipeActionsView(nullptr);
        return;
    }
    std::weak_ptr<UITableViewCell> weak = cell;
    // The completion removes the strip only if the cell still exists and still sits at offset 0. A
    // cell that was swiped open again during the animation keeps its strip.
    animateWithDuration(kUpdateDuration, [cell] { cell->setSwipeOffset(0); },
                        [weak](bool) {
                            if (auto c = weak.lock(); c && c->swipeOffset() == 0) c->setSwipeActionsView(nullptr);
                        });
}

// Began picks the row under the point where the touch started. The direction of the first movement
// chooses the side: a leftward start means trailing actions. Changed clamps the offset to that
// side, within the cell's width. Ended or Cancelled either runs the first action, opens the strip,
// or closes the row.
void UITableView::handleRowPan(UIPanGestureRecognizer& pan) {
    const CGFloat tx = pan.translationInView(this).x;
    switch (pan.state()) {
        case UIGestureRecognizerState::Began: {
            drag_.reset();
            if (editing_ || reorderCell_) return;
            // The start point is the current location minus the translation so far.
            auto p = indexPathForRowAtPoint(pan.locationInView(this) - CGPoint{tx, pan.translationInView(this).y});
            if (swiped_ && (!p || *p != *swiped_)) hideSwipeActions(true);
            if (!p) return;
            auto cell = cellForRowAtIndexPath(*p);
            if (!cell) return;
            // base holds the row's current offset, so grabbing an open row continues from where it
            // rests. Example: a trailing row open at -150, dragged by +50, gives clamp(-100, -w,
            // 0) = -100.
            Drag drag{*p, tx < 0, cell->swipeOffset()};
            // When the row being grabbed is already open, its side comes from the sign of its
            // offset. No new strip is built in that case.
            if (swiped_ && *swiped_ == *p) {
                drag.trailing = cell->swipeOffset() < 0;
            } else if (!installSwipeActions(*p, drag.trailing, false)) {
                return;
            }
            drag_ = drag;
            swiped_ = p;
            break;
        }
        case UIGestureRecognizerState::Changed: {
            if (!drag_) return;
            auto cell = cellForRowAtIndexPath(drag_->path);
            if (!cell) return;
            const CGFloat w = cell->bounds().width();
            const CGFloat offset = drag_->trailing ? std::clamp(drag_->base + tx, -w, 0.0)
                                                   : std::clamp(drag_->base + tx, 0.0, w);
            cell->setSwipeOffset(offset);
            break;
        }
        case UIGestureRecognizerState::Ended:
        case UIGestureRecognizerState::Cancelled: {
            if (!drag_) return;
            const Drag drag = *drag_;
            drag_.reset();
            auto cell = cellForRowAtIndexPath(drag.path);
            if (!cell) return;
            const CGFloat offset = std::abs(cell->swipeOffset());
            // The projected distance adds 0.1 s of the finger's velocity in the opening direction.
            // Example: trailing side, offset 60, velocity -800, gives 60 + 80 = 140. With
            // swipeTotal_ = 148, 140 is above the half-width of 74, so the row opens.
            const CGFloat projected = offset + (drag.trailing ? -1 : 1) * pan.velocityInView(this).x * 0.1;
            const bool cancelled = pan.state() == UIGestureRecognizerState::Cancelled;
            // A full swipe needs three things: a configuration that allows it, a first action, and
            // an offset beyond kFullSwipeFraction of the cell's width. A cancelled gesture never
            // counts as one.
            if (!cancelled && swipeFullSwipe_ && swipeFirst_ && offset > cell->bounds().width() * kFullSwipeFraction) {
                // A long swipe runs the first action, as if its button were
                // tapped; an action that leaves the row open finds it open.
                auto first = swipeFirst_;
                const CGFloat open = drag.trailing ? -swipeTotal_ : swipeTotal_;
                animateWithDuration(kUpdateDuration, 0, UIViewAnimationOptionBeginFromCurrentState,
                                    [cell, open] { cell->setSwipeOffset(open); });
                swiped_ = drag.path;
                // The handler receives the strip as its source view when there is one, otherwise
                // the cell.
                UIView* source = cell->swipeActionsView() ? cell->swipeActionsView().get() : cell.get();
                first(*source);
                return;
            }
            // Past half the strip's width, the row settles open; short of it, or on cancel, the
            // row closes.
            if (!cancelled && projected > swipeTotal_ / 2) {
                const CGFloat open = drag.trailing ? -swipeTotal_ : swipeTotal_;
                animateWithDuration(kUpdateDuration, 0, UIViewAnimationOptionBeginFromCurrentState,
                                    [cell, open] { cell->setSwipeOffset(open); });
                swiped_ = drag.path;
            } else {
                hideSwipeActions(true);
            }
            break;
        }
        default: break;
    }
}

namespace {
// The strip of buttons a swipe reveals, the first nearest the edge.
class SwipeActionsView : public UIView {
public:
    std::string className() const override { return "UISwipeActionsView"; }
};
}  // namespace

// Builds the strip, then opens the row fully to the strip's width on the chosen side. It snaps
// there when the table has no window. The cell is non-null here, because installSwipeActions
// returns true only when it found the cell.
void UITableView::showSwipeActions(NSIndexPath p, bool trailing, bool deleteOnly) {
    if (!installSwipeActions(p, trailing, deleteOnly)) return;
    auto cell = cellForRowAtIndexPath(p);
    swiped_ = p;
    const CGFloat offset = trailing ? -swipeTotal_ : swipeTotal_;
    if (!window()) {
        cell->setSwipeOffset(offset);
        return;
    }
    animateWithDuration(kUpdateDuration, [cell, offset] { cell->setSwipeOffset(offset); });
}

// The buttons come from the first source that yields any. First is the delegate's swipe
// configuration for that side. Next, for the trailing side only, come the delegate's edit actions
// when it returns no configuration. Last is a single Delete button, if the data source can edit
// the row and its style is Delete. deleteOnly skips both delegate sources. With no buttons it
// returns false and installs nothing.
bool UITableView::installSwipeActions(NSIndexPath p, bool trailing, bool deleteOnly) {
    auto cell = cellForRowAtIndexPath(p);
    auto ds = dataSource();
    if (!cell || !ds) return false;
    swipeFullSwipe_ = true;
    auto d = delegate();
    struct Button {
        std::string title;
        UIColorPtr color;
        UIImagePtr image;
        std::function<void(UIView& source)> perform;
    };
    std::vector<Button> buttons;
    std::weak_ptr<UITableView> weakTable = std::static_pointer_cast<UITableView>(shared_from_this());
    std::weak_ptr<UITableViewCell> weakCell = cell;
    // Looks up the cell's row when a button is tapped rather than using p, because rows may shift
    // between showing the strip and the tap. It yields nothing once the table or the cell is gone.
    auto currentPath = [weakTable, weakCell]() -> std::optional<NSIndexPath> {
        auto t = weakTable.lock();
        auto c = weakCell.lock();
        return t && c ? t->indexPathForCell(*c) : std::nullopt;
    };
    if (!deleteOnly && d) {
        auto config = trailing ? d->trailingSwipeActionsConfigurationForRowAtIndexPath(*this, p)
                               : d->leadingSwipeActionsConfigurationForRowAtIndexPath(*this, p);
        if (config) {
            // A configuration replaces the default of allowing a full swipe with its own setting.
            swipeFullSwipe_ = config->performsFirstActionWithFullSwipe();
            for (const auto& action : config->actions())
                buttons.push_back({action->title(), action->backgroundColor(), action->image(),
                                   [action, weakTable](UIView& source) {
                                       // Whatever the handler reports, its completion closes the
                                       // strip with animation.
                                       action->handler()(*action, source, [weakTable](bool) {
                                           if (auto t = weakTable.lock()) t->hideSwipeActions(true);
                                       });
                                   }});
        } else if (trailing) {
            // As on the platform, a row action's button leaves the row open:
            // its handler closes it (setEditing(false)) when it is done.
            for (const auto& action : d->editActionsForRowAtIndexPath(*this, p))
                buttons.push_back({action->title(), action->backgroundColor(), nullptr,
                                   [action, currentPath](UIView&) {
                                       if (auto at = currentPath()) action->handler()(*action, *at);
                                   }});
        }
    }
    // Without a delegate, the style counts as Delete and the title is "Delete".
    if (buttons.empty() && trailing && ds->canEditRowAtIndexPath(*this, p) &&
        (d ? d->editingStyleForRowAtIndexPath(*this, p) : UITableViewCellEditingStyle::Delete) ==
            UITableViewCellEditingStyle::Delete) {
        const std::string title = d ? d->titleForDeleteConfirmationButtonForRowAtIndexPath(*this, p) : "Delete";
        buttons.push_back({title, UIColor::colorWithRGBA(1.0, 0.23, 0.19, 1), nullptr,
                           [weakTable, currentPath](UIView&) {
                               auto t = weakTable.lock();
                               auto at = currentPath();
                               if (!t || !at) return;
                               // The strip is removed, without animation, before the data source
                               // commits the deletion.
                               t->hideSwipeActions(false);
                               if (auto source = t->dataSource())
                                   source->commitEditingStyle(*t, UITableViewCellEditingStyle::Delete, *at);
                           }});
    }
    if (buttons.empty()) return false;

    auto strip = UIView::make<SwipeActionsView>();
    strip->setClipsToBounds(false);
    const CGFloat h = cell->bounds().height();
    std::vector<CGFloat> widths;
    CGFloat total = 0;
    for (const auto& b : buttons) {
        TextLayoutParams params;
        params.font = UIFont::systemFontOfSize(15);
        const CGFloat textWidth = TextLayout::make(b.title, params)->size().width;
        // Each button is at least 74 points wide. Example: a title 61.3 wide gives ceil 62 + 30 =
        // 92, while a title 30 wide gives 60, so the button becomes 74.
        widths.push_back(std::max<CGFloat>(74, std::ceil(textWidth) + 30));
        total += widths.back();
    }
    // Trailing: the first action at the right edge; leading: at the left.
    CGFloat x = trailing ? total : 0;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        auto button = UIView::make<UIButton>();
        button->setTitle(buttons[i].title, UIControlStateNormal);
        button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        button->titleLabel().setFont(UIFont::systemFontOfSize(15));
        if (buttons[i].image) button->setImage(buttons[i].image, UIControlStateNormal);
        button->setBackgroundColor(buttons[i].color);
        button->setAccessibilityLabel(buttons[i].title);
        if (trailing) x -= widths[i];
        button->setFrame({x, 0, widths[i], h});
        if (!trailing) x += widths[i];
        auto perform = buttons[i].perform;
        // The tapped button itself is passed on as the source view.
        button->addTarget([perform](UIControl& sender, UIEvent*) { perform(sender); }, UIControlEventTouchUpInside);
        strip->addSubview(button);
    }
    // The buttons stay at their places while the strip's width opens.
    strip->setAutoresizesSubviews(false);
    strip->setFrame({0, 0, total, h});
    cell->setSwipeActionsView(strip);
    // handleRowPan's Ended branch reads these two values: the open width and the action a full
    // swipe runs.
    swipeTotal_ = total;
    swipeFirst_ = buttons.front().perform;
    return true;
}

// An Insert-style control commits the insertion right away. Otherwise the control toggles a
// trailing, delete-only strip: tapping the open row's control again closes it, and tapping another
// row's control closes the open strip and opens this one.
void UITableView::editingControlTappedForCell(UITableViewCell& cell) {
    auto p = indexPathForCell(cell);
    auto ds = dataSource();
    if (!p || !ds) return;
    if (cell.editingStyle() == UITableViewCellEditingStyle::Insert) {
        ds->commitEditingStyle(*this, UITableViewCellEditingStyle::Insert, *p);
        return;
    }
    if (swiped_) {
        const bool same = *swiped_ == *p;
        hideSwipeActions(true);
        if (same) return;
    }
    showSwipeActions(*p, true, true);
}

void UITableView::accessoryButtonTappedForCell(UITableViewCell& cell) {
    auto p = indexPathForCell(cell);
    if (auto d = delegate(); d && p) d->accessoryButtonTappedForRowWithIndexPath(*this, *p);
}

// Works only while editing. reorderGrab_ is the distance from the cell's top to the touch, which
// keeps the same point of the cell under the finger. reorderTarget_ stays empty until the first
// move, so rows keep their normal rects until then.
void UITableView::reorderBegan(UITableViewCell& cell, CGPoint point) {
    auto p = indexPathForCell(cell);
    if (!p || !editing_) return;
    reorderFrom_ = p;
    reorderCell_ = visible_[*p];
    reorderGrab_ = point.y - cell.frame().minY();
    bringSubviewToFront(&cell);
    cell.layer().setShadowOpacity(0.3);
    cell.layer().setShadowRadius(6);
}

// Example in one section of 44-point rows, dragging from row 2 to target 5. Row 3 moves up to row
// 2's place, and rows 4 and 5 move up likewise. Row 6 moves up 44 and then down 44, so it stays
// put. That leaves a gap at row 5's old place. In the target section of a move across sections,
// rows from to.row onward move down by the dragged row's height.
CGRect UITableView::displayedRectForRow(NSIndexPath p) const {
    CGRect r = rectForRowAtIndexPath(p);
    if (!reorderFrom_ || !reorderTarget_ || !reorderCell_) return r;
    // The dragged row leaves its place (rows after it close up) and opens
    // one at the target (rows from there on make room).
    const NSIndexPath from = *reorderFrom_, to = *reorderTarget_;
    const CGFloat h = sections_[from.section].heights[from.row];
    int row = p.row;
    if (p.section == from.section && p.row > from.row) {
        r.origin.y -= h;
        --row;
    }
    if (p.section == to.section && row >= to.row) r.origin.y += h;
    return r;
}

// The dragged cell's top is clamped between the top of the sections and the last row's bottom
// minus the cell's height. The target is the row under the cell's centre, probed at x = 1. A miss
// inside the last section's span maps to its last row, or to row 0 if it is empty. Any other miss
// maps to the first row.
void UITableView::reorderMoved(CGPoint point) {
    if (!reorderCell_ || !reorderFrom_) return;
    CGRect f = reorderCell_->frame();
    const CGFloat rowsBottom = sections_.empty() ? 0 : sections_.back().y + sections_.back().height();
    f.origin.y = std::clamp(point.y - reorderGrab_, sectionsTop(), std::max(sectionsTop(), rowsBottom - f.height()));
    reorderCell_->setFrame(f);
    // The row under the dragged cell's centre, counted as if the dragged
    // row were already out of its place.
    NSIndexPath to = *reorderFrom_;
    const CGFloat centre = f.midY();
    if (auto under = indexPathForRowAtPoint({1, centre})) {
        to = *under;
    } else if (!sections_.empty() && centre >= sections_.back().y) {
        const int last = numberOfSections() - 1;
        to = NSIndexPath(std::max(0, numberOfRowsInSection(last) - 1), last);
    } else {
        to = NSIndexPath(0, 0);
    }
    if (to.section != reorderFrom_->section) {
        // Into another section: it takes the place of the row it covers, or
        // comes after the last one when dropped below it.
        const CGRect r = rectForRowAtIndexPath(to);
        // Example: the centre lies below the covered row's midpoint, so the target becomes the row
        // after it.
        if (centre > r.midY()) to.row += 1;
    }
    // The delegate may redirect the target. Its answer is used as given.
    if (auto d = delegate()) to = d->targetIndexPathForMoveFromRowAtIndexPath(*this, *reorderFrom_, to);
    // An unchanged target skips the relayout.
    if (reorderTarget_ && *reorderTarget_ == to) return;
    reorderTarget_ = to;
    auto shift = [this] {
        for (auto& [p, c] : visible_)
            if (c != reorderCell_) c->setFrame(displayedRectForRow(p));
    };
    if (window()) animateWithDuration(0.2, 0, UIViewAnimationOptionBeginFromCurrentState, shift);
    else shift();
}

// A final move is made first, so the drop point sets the target. The reorder state is cleared
// before anything else, which lets displayedRectForRow return plain rects again. On a real move,
// the data source moves the row first, and then an animated move update is checked against the
// data source's new counts. Otherwise every visible cell animates back to its own rect.
void UITableView::reorderEnded(CGPoint point, bool cancelled) {
    if (!reorderCell_ || !reorderFrom_) return;
    if (!cancelled) reorderMoved(point);
    auto cell = reorderCell_;
    const NSIndexPath from = *reorderFrom_;
    const NSIndexPath to = cancelled || !reorderTarget_ ? from : *reorderTarget_;
    reorderCell_.reset();
    reorderFrom_.reset();
    reorderTarget_.reset();
    cell->layer().setShadowOpacity(0);
    auto ds = dataSource();
    if (to != from && ds) {
        ds->moveRowAtIndexPath(*this, from, to);
        Updates u;
        u.moveRows.emplace_back(from, to);
        u.animated = true;
        applyUpdates(std::move(u));
        return;
    }
    auto home = [this] {
        for (auto& [p, c] : visible_) c->setFrame(rectForRowAtIndexPath(p));
    };
    if (window()) animateWithDuration(kUpdateDuration, 0, UIViewAnimationOptionBeginFromCurrentState, home);
    else home();
}

// --- the row's edit menu ---

std::vector<UIMenuEntry> UITableView::menuEntriesForRow(NSIndexPath p) const {
    // An entry is listed only when there is a delegate, it allows a menu for this row, and it can
    // perform the entry's action. Entries keep standardEntries order. The const_cast exists
    // because the delegate takes a non-const table.
    std::vector<UIMenuEntry> entries;
    auto d = delegate();
    if (!d) return entries;
    auto& self = const_cast<UITableView&>(*this);
    if (!d->shouldShowMenuForRowAtIndexPath(self, p)) return entries;
    for (const auto& entry : UITableViewRowMenu::standardEntries())
        if (d->canPerformAction(self, entry.action, p)) entries.push_back(entry);
    return entries;
}

void UITableView::handleLongPress(UIGestureRecognizer& press) {
    // Only the Began state acts, so one press opens one menu.
    if (press.state() != UIGestureRecognizerState::Began) return;
    if (auto p = indexPathForRowAtPoint(press.locationInView(this))) showRowMenu(*p);
}

// Any open menu closes first. A new menu needs a window, a visible cell and at least one entry.
// Its target rect is converted to window coordinates. Both callbacks clear menuRow_ and the
// highlight. The perform callback reads the row first and ignores the action once menuRow_ is
// already empty.
bool UITableView::showRowMenu(NSIndexPath p) {
    hideRowMenu();
    UIWindow* w = window();
    auto cell = cellForRowAtIndexPath(p);
    if (!w || !cell) return false;
    auto entries = menuEntriesForRow(p);
    if (entries.empty()) return false;
    std::weak_ptr<UITableView> weak = std::static_pointer_cast<UITableView>(shared_from_this());
    const CGRect target = convertRectToView(rectForRowAtIndexPath(p), nullptr);
    auto menu = UIView::make<UITableViewRowMenu>(
        std::move(entries), target, *w,
        [weak](const std::string& action) {
            auto t = weak.lock();
            if (!t || !t->menuRow_) return;
            const NSIndexPath row = *t->menuRow_;
            t->menuRow_.reset();
            t->unhighlight();
            if (auto d = t->delegate()) d->performAction(*t, action, row);
        },
        [weak] {
            if (auto t = weak.lock()) {
                t->menuRow_.reset();
                t->unhighlight();
            }
        });
    menuRow_ = p;
    // Any other highlighted row loses its highlight before this row takes it.
    unhighlight();
    highlighted_ = p;
    cell->setHighlighted(true, false);
    w->addSubview(menu);
    menu_ = menu;
    return true;
}

// The state is cleared before the menu leaves the window, so a perform callback after this point
// finds no row. The highlight is removed only if a menu row was recorded.
void UITableView::hideRowMenu() {
    auto menu = menu_.lock();
    menu_.reset();
    const bool had = menuRow_.has_value();
    menuRow_.reset();
    if (menu) menu->removeFromSuperview();
    if (had) unhighlight();
}

}  // namespace ui
