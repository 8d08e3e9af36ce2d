/*
 * Builds one table row: a content view holding a text label, detail label and image view made on
 * first use, with an accessory mark or custom accessory view, editing and reorder controls, a
 * selected background, a swipe-actions view and a separator around it. Setters store state, then
 * call updateAccessory, updateEditingControls or updateSelectionViews, which add or remove
 * subviews and request layout. layoutSubviews derives the content frame from the editing indent,
 * the reorder width, the accessory width and the swipe offset, places each overlay, then lays out
 * the standard parts by style. The private controls draw with cairo and, on touch, walk up the
 * superviews to the cell and its table and call the table's accessory, editing and reorder entry
 * points. A selection generation counter lets a later selection change overrule a fade-out that is
 * still running.
 */
#include "ui/lists/UITableViewCell.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "ui/animation/UIViewAnimation.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/core/UITouch.h"
#include "ui/lists/UITableView.h"

namespace ui {

namespace {

// Horizontal inset used for the content view's layout margins, the image's left edge, the label
// edge and the accessory's right edge.
constexpr CGFloat kMargin = 15;
// Half of this gap separates the content from the accessory; the full gap separates the title from
// the detail in the Value1 style.
constexpr CGFloat kAccessoryGap = 10;

void setSource(cairo_t* cr, const UIColorPtr& c) {
    cairo_set_source_rgba(cr, c->red(), c->green(), c->blue(), c->alpha());
}

// Starts at v's superview, so a table passed in itself is not returned; a null v yields null.
UITableView* tableOf(const UIView* v) {
    for (UIView* p = v ? v->superview() : nullptr; p; p = p->superview())
        if (auto* t = dynamic_cast<UITableView*>(p)) return t;
    return nullptr;
}

// Unlike tableOf, this starts at v itself, so a cell passed in is returned.
UITableViewCell* cellOf(UIView* v) {
    for (UIView* p = v; p; p = p->superview())
        if (auto* c = dynamic_cast<UITableViewCell*>(p)) return c;
    return nullptr;
}

// The mark an accessory type draws: a chevron, a tick or a round "i".
class AccessoryMark : public UIView {
public:
    explicit AccessoryMark(UITableViewCellAccessoryType type) : type_(type) {
        setBackgroundColor(UIColor::clearColor());
        setAccessibilityLabel(type == UITableViewCellAccessoryType::Checkmark ? "Selected" : "");
    }
    std::string className() const override { return "UITableViewCellAccessory"; }
    bool drawsContent() const override { return true; }
    // These sizes become the mark's frame in updateAccessory, and contentFrame subtracts that
    // width. DetailDisclosureButton is 40 wide: a 22-point info circle, a gap, then an 8-point
    // chevron drawn from x = 32. None is zero-sized.
    static CGSize sizeFor(UITableViewCellAccessoryType t) {
        switch (t) {
            case UITableViewCellAccessoryType::DisclosureIndicator: return {8, 13};
            case UITableViewCellAccessoryType::Checkmark: return {14, 11};
            case UITableViewCellAccessoryType::DetailButton: return {22, 22};
            case UITableViewCellAccessoryType::DetailDisclosureButton: return {40, 22};
            case UITableViewCellAccessoryType::None: break;
        }
        return {0, 0};
    }
    void drawRect(cairo_t* cr, const CGRect&) override {
        const CGRect b = bounds();
        cairo_new_path(cr);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        // Grey 2-point stroke 5 wide and 11 tall, pointing right, starting at x and vertically
        // centred.
        auto chevron = [&](double x) {
            setSource(cr, UIColor::colorWithWhite(0.78, 1));
            cairo_set_line_width(cr, 2);
            cairo_move_to(cr, x + 1.5, b.midY() - 5.5);
            cairo_line_to(cr, x + 6.5, b.midY());
            cairo_line_to(cr, x + 1.5, b.midY() + 5.5);
            cairo_stroke(cr);
        };
        // A circle of radius 10 centred at x + 11, which fits the 22-point box, with a filled dot
        // above the centre and a stroke below it.
        auto info = [&](double x) {
            setSource(cr, tintColor());
            cairo_set_line_width(cr, 1);
            // A new sub-path keeps the arc from being joined by a line to the previous current
            // point.
            cairo_new_sub_path(cr);
            cairo_arc(cr, x + 11, b.midY(), 10, 0, 2 * M_PI);
            cairo_stroke(cr);
            cairo_new_sub_path(cr);
            cairo_arc(cr, x + 11, b.midY() - 5, 1.2, 0, 2 * M_PI);
            cairo_fill(cr);
            cairo_set_line_width(cr, 2);
            cairo_move_to(cr, x + 11, b.midY() - 1.5);
            cairo_line_to(cr, x + 11, b.midY() + 5.5);
            cairo_stroke(cr);
        };
        switch (type_) {
            case UITableViewCellAccessoryType::DisclosureIndicator: chevron(0); break;
            case UITableViewCellAccessoryType::Checkmark:
                setSource(cr, tintColor());
                cairo_set_line_width(cr, 2);
                cairo_move_to(cr, 1, b.midY());
                cairo_line_to(cr, 5, b.maxY() - 1);
                cairo_line_to(cr, b.maxX() - 1, 1);
                cairo_stroke(cr);
                break;
            case UITableViewCellAccessoryType::DetailButton: info(0); break;
            case UITableViewCellAccessoryType::DetailDisclosureButton:
                info(0);
                chevron(b.maxX() - 8);
                break;
            case UITableViewCellAccessoryType::None: break;
        }
    }
    // Only the two detail-button types report a tap to the table; every other type falls back to
    // UIView's own touch handling.
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override {
        const bool button = type_ == UITableViewCellAccessoryType::DetailButton ||
                            type_ == UITableViewCellAccessoryType::DetailDisclosureButton;
        if (!button) return UIView::touchesEnded(touches, event);
        if (auto* cell = cellOf(this))
            if (auto* table = tableOf(cell)) table->accessoryButtonTappedForCell(*cell);
    }

private:
    UITableViewCellAccessoryType type_;
};

// The round red "minus" (delete) or green "plus" (insert) at the left while
// editing; a tap opens the delete confirmation or commits the insert.
class EditingControl : public UIView, public UIGestureParticipant {
public:
    explicit EditingControl(UITableViewCellEditingStyle style) : style_(style) {
        setBackgroundColor(UIColor::clearColor());
        setAccessibilityLabel(style == UITableViewCellEditingStyle::Delete ? "Delete" : "Insert");
        setIsAccessibilityElement(true);
        setAccessibilityTraits(UIAccessibilityTraitButton);
    }
    std::string className() const override { return "UITableViewCellEditControl"; }
    bool drawsContent() const override { return true; }
    void drawRect(cairo_t* cr, const CGRect&) override {
        const CGRect b = bounds();
        const bool del = style_ == UITableViewCellEditingStyle::Delete;
        // Red fill for Delete, green for Insert.
        cairo_set_source_rgb(cr, del ? 1.0 : 0.2, del ? 0.23 : 0.78, del ? 0.19 : 0.35);
        cairo_new_path(cr);
        cairo_arc(cr, b.midX(), b.midY(), 11, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        // A 12 by 2 bar makes the minus; Insert adds a 2 by 12 bar across it to make a plus.
        cairo_rectangle(cr, b.midX() - 6, b.midY() - 1, 12, 2);
        if (!del) cairo_rectangle(cr, b.midX() - 1, b.midY() - 6, 2, 12);
        cairo_fill(cr);
    }
    // Refuses swipe recognizers only, so a swipe started on the control does not begin.
    bool gestureRecognizerShouldBegin(UIGestureRecognizer& g) override {
        return !dynamic_cast<UISwipeGestureRecognizer*>(&g);
    }
    void touchesEnded(const UITouchSet& touches, UIEvent*) override {
        // The tap counts only if the touch ends inside the control, so dragging off it and
        // releasing does nothing.
        if (touches.empty() || !pointInside(touches.front()->locationInView(this), nullptr)) return;
        if (auto* cell = cellOf(this))
            if (auto* table = tableOf(cell)) table->editingControlTappedForCell(*cell);
    }

private:
    UITableViewCellEditingStyle style_;
};

// Three grey bars at the right while editing; dragging it moves the row.
// It keeps its touches from the table's own pan so the row, not the list,
// follows the finger.
class ReorderControl : public UIView, public UIGestureParticipant {
public:
    ReorderControl() {
        setBackgroundColor(UIColor::clearColor());
        setAccessibilityLabel("Reorder");
        setIsAccessibilityElement(true);
    }
    std::string className() const override { return "UITableViewCellReorderControl"; }
    bool drawsContent() const override { return true; }
    void drawRect(cairo_t* cr, const CGRect&) override {
        const CGRect b = bounds();
        cairo_set_source_rgb(cr, 0.7, 0.7, 0.72);
        // Three 18 by 2 bars with their tops at midY - 6, midY - 1 and midY + 4.
        for (int i = -1; i <= 1; ++i) cairo_rectangle(cr, b.midX() - 9, b.midY() + i * 5 - 1, 18, 2);
        cairo_fill(cr);
    }
    // Refuses every recognizer, so this control keeps the drag's touches instead of the table's
    // pan.
    bool gestureRecognizerShouldBegin(UIGestureRecognizer&) override { return false; }
    // Caches the table for the rest of the drag; all points are reported in the table's
    // coordinates.
    void touchesBegan(const UITouchSet& touches, UIEvent*) override {
        auto* cell = cellOf(this);
        table_ = tableOf(cell);
        if (table_ && cell) table_->reorderBegan(*cell, touches.front()->locationInView(table_));
    }
    void touchesMoved(const UITouchSet& touches, UIEvent*) override {
        if (table_) table_->reorderMoved(touches.front()->locationInView(table_));
    }
    // Reports a normal end, then clears the table so stray events after the drag do nothing.
    void touchesEnded(const UITouchSet& touches, UIEvent*) override {
        if (table_) table_->reorderEnded(touches.front()->locationInView(table_), false);
        table_ = nullptr;
    }
    // Same as touchesEnded but tells the table the drag was cancelled.
    void touchesCancelled(const UITouchSet& touches, UIEvent*) override {
        if (table_) table_->reorderEnded(touches.front()->locationInView(table_), true);
        table_ = nullptr;
    }

private:
    // Set only between touchesBegan and touchesEnded or touchesCancelled.
    UITableView* table_ = nullptr;
};

}  // namespace

// Clipping keeps slid content and the swipe-actions view inside the row.
UITableViewCell::UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    setFrame({0, 0, 320, kDefaultHeight});
    setBackgroundColor(UIColor::whiteColor());
    setClipsToBounds(true);
    contentView_ = UIView::make();
    contentView_->setBackgroundColor(UIColor::clearColor());
    // Top and bottom margins of 8, left and right margins of kMargin.
    contentView_->setLayoutMargins({8, kMargin, 8, kMargin});
    addSubview(contentView_);
    separator_ = UIView::make();
    separator_->setBackgroundColor(UIColor::colorWithRGBA(0.78, 0.78, 0.8, 1));
    // The separator ignores touches so they reach the views beneath it.
    separator_->setUserInteractionEnabled(false);
    addSubview(separator_);
}

UITableViewCell::~UITableViewCell() = default;

// Made on first call. Value2 gets a bold 12-point, tinted, right-aligned title; every other style
// gets a 17-point system font. setNeedsLayout gives the new label a frame.
UILabel& UITableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = UIView::make<UILabel>();
        if (style_ == UITableViewCellStyle::Value2) {
            textLabel_->setFont(UIFont::boldSystemFontOfSize(12));
            textLabel_->setTextColor(UIColor::systemTintColor());
            textLabel_->setTextAlignment(NSTextAlignment::Right);
        } else {
            textLabel_->setFont(UIFont::systemFontOfSize(17));
        }
        contentView_->addSubview(textLabel_);
        setNeedsLayout();
    }
    return *textLabel_;
}

// The Default style never creates a detail label. Value1 gets a grey, right-aligned 17-point font,
// Value2 a 15-point font, and Subtitle falls to the default branch with a 12-point darker grey.
UILabel* UITableViewCell::detailTextLabel() {
    if (style_ == UITableViewCellStyle::Default) return nullptr;
    if (!detailTextLabel_) {
        detailTextLabel_ = UIView::make<UILabel>();
        switch (style_) {
            case UITableViewCellStyle::Value1:
                detailTextLabel_->setFont(UIFont::systemFontOfSize(17));
                detailTextLabel_->setTextColor(UIColor::colorWithWhite(0.56, 1));
                detailTextLabel_->setTextAlignment(NSTextAlignment::Right);
                break;
            case UITableViewCellStyle::Value2:
                detailTextLabel_->setFont(UIFont::systemFontOfSize(15));
                break;
            default:
                detailTextLabel_->setFont(UIFont::systemFontOfSize(12));
                detailTextLabel_->setTextColor(UIColor::colorWithWhite(0.3, 1));
                break;
        }
        contentView_->addSubview(detailTextLabel_);
        setNeedsLayout();
    }
    return detailTextLabel_.get();
}

UIImageView& UITableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = UIView::make<UIImageView>();
        imageView_->setContentMode(UIViewContentMode::ScaleAspectFit);
        contentView_->addSubview(imageView_);
        setNeedsLayout();
    }
    return *imageView_;
}

// Returns early when the type is unchanged, so the mark is not rebuilt.
void UITableViewCell::setAccessoryType(UITableViewCellAccessoryType type) {
    if (accessoryType_ == type) return;
    accessoryType_ = type;
    updateAccessory();
}

// Compares pointers; the old view is detached before it is replaced.
void UITableViewCell::setAccessoryView(UIViewPtr view) {
    if (accessoryView_ == view) return;
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(view);
    updateAccessory();
}

// Has no equality check, so the mark is rebuilt on every call.
void UITableViewCell::setEditingAccessoryType(UITableViewCellAccessoryType type) {
    editingAccessoryType_ = type;
    updateAccessory();
}

// The mark is always discarded and remade. Outside editing a custom accessory view wins over the
// mark. While editing, the custom view is detached and the editing accessory type's mark is shown
// instead. Example: with a custom view and an editing type of Checkmark, entering editing removes
// the view and adds a 14 by 11 checkmark.
void UITableViewCell::updateAccessory() {
    if (accessoryMark_) {
        accessoryMark_->removeFromSuperview();
        accessoryMark_.reset();
    }
    const auto type = editing_ ? editingAccessoryType_ : accessoryType_;
    if (accessoryView_ && !editing_) {
        addSubview(accessoryView_);
    } else {
        if (accessoryView_) accessoryView_->removeFromSuperview();
        if (type != UITableViewCellAccessoryType::None) {
            accessoryMark_ = UIView::make<AccessoryMark>(type);
            const CGSize s = AccessoryMark::sizeFor(type);
            // The origin is left at zero; layoutSubviews positions the mark, and contentFrame
            // reads its width.
            accessoryMark_->setFrame({0, 0, s.width, s.height});
            addSubview(accessoryMark_);
        }
    }
    setNeedsLayout();
}

void UITableViewCell::setBackgroundView(UIViewPtr view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    // Index 0 puts the background behind every other subview.
    if (backgroundView_) insertSubviewAtIndex(backgroundView_, 0);
    setNeedsLayout();
}

// Made lazily as a light grey view, so updateSelectionViews always has a view to show.
UIViewPtr UITableViewCell::selectedBackgroundView() {
    if (!selectedBackgroundView_) {
        selectedBackgroundView_ = UIView::make();
        selectedBackgroundView_->setBackgroundColor(UIColor::colorWithRGBA(0.85, 0.85, 0.85, 1));
    }
    return selectedBackgroundView_;
}

void UITableViewCell::setSelectedBackgroundView(UIViewPtr view) {
    // If the old view is on screen, it is swapped for the new one without animation.
    const bool shown = selectedBackgroundView_ && selectedBackgroundView_->superview() == this;
    if (shown) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(view);
    if (shown) updateSelectionViews(false);
}

void UITableViewCell::setSelected(bool selected, bool animated) {
    if (selected_ == selected) return;
    selected_ = selected;
    updateSelectionViews(animated);
}

void UITableViewCell::setHighlighted(bool highlighted, bool animated) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    updateSelectionViews(animated);
}

// The background shows only when the cell is selected or highlighted and the selection style is
// not None. Each call bumps the generation, which invalidates any pending fade completion.
void UITableViewCell::updateSelectionViews(bool animated) {
    const bool on = (selected_ || highlighted_) && selectionStyle_ != UITableViewCellSelectionStyle::None;
    for (auto* l : {textLabel_.get(), detailTextLabel_.get()})
        if (l) l->setHighlighted(on);
    if (imageView_) imageView_->setHighlighted(on);
    auto bg = selectedBackgroundView();
    const unsigned generation = ++selectionGeneration_;
    if (on) {
        // Alpha is reset because an interrupted fade may have left it lowered.
        bg->setAlpha(1);
        bg->setFrame(bounds());
        // Inserted just above the cell's own background view when that view is attached, otherwise
        // at the very back.
        const std::size_t at = backgroundView_ && backgroundView_->superview() == this ? 1 : 0;
        if (bg->superview() != this) insertSubviewAtIndex(bg, at);
        return;
    }
    // Nothing to hide when the background is not attached.
    if (bg->superview() != this) return;
    if (!animated) {
        bg->removeFromSuperview();
        return;
    }
    // Weak pointers keep the animation from holding the cell or the view alive. Example: deselect
    // (generation 5), then reselect (generation 6) within 0.25 s; the completion sees 6 ≠ 5 and
    // leaves the background in place. Otherwise it detaches the view and restores alpha for the
    // next time it is shown.
    std::weak_ptr<UIView> weakBg = bg;
    std::weak_ptr<UIView> weakSelf = shared_from_this();
    animateWithDuration(kSelectionFade, [bg] { bg->setAlpha(0); },
                        [weakBg, weakSelf, generation](bool) {
                            auto self = std::static_pointer_cast<UITableViewCell>(weakSelf.lock());
                            auto b = weakBg.lock();
                            if (!self || !b || self->selectionGeneration_ != generation) return;
                            b->removeFromSuperview();
                            b->setAlpha(1);
                        });
}

void UITableViewCell::setEditing(bool editing, bool animated) {
    if (editing_ == editing) return;
    editing_ = editing;
    // Leaving edit mode closes any open swipe.
    if (!editing) swipeOffset_ = 0;
    updateEditingControls();
    updateAccessory();
    // Frames are animated only when the cell is in a window, by running the pending layout inside
    // the animation.
    if (animated && window()) {
        animateWithDuration(0.3, [this] { layoutIfNeeded(); });
    }
}

void UITableViewCell::setShowsReorderControl(bool s) {
    showsReorderControl_ = s;
    updateEditingControls();
}

void UITableViewCell::setShouldIndentWhileEditing(bool s) {
    shouldIndent_ = s;
    setNeedsLayout();
}

void UITableViewCell::setEditingStyle(UITableViewCellEditingStyle s) {
    editingStyle_ = s;
    updateEditingControls();
}

// The reorder control is kept if it is still wanted, so an existing one is not replaced. The
// editing control is always rebuilt, so a style change takes effect.
void UITableViewCell::updateEditingControls() {
    const bool wantReorder = editing_ && showsReorderControl_;
    if (wantReorder && !reorderControl_) {
        reorderControl_ = UIView::make<ReorderControl>();
        addSubview(reorderControl_);
    } else if (!wantReorder && reorderControl_) {
        reorderControl_->removeFromSuperview();
        reorderControl_.reset();
    }
    if (editingControl_) {
        editingControl_->removeFromSuperview();
        editingControl_.reset();
    }
    if (editing_ && editingStyle_ != UITableViewCellEditingStyle::None) {
        editingControl_ = UIView::make<EditingControl>(editingStyle_);
        addSubview(editingControl_);
    }
    setNeedsLayout();
}

void UITableViewCell::setSeparatorInset(const UIEdgeInsets& inset) {
    separatorInset_ = inset;
    // After this call the cell keeps its own inset, and the table's inset is ignored.
    ownSeparatorInset_ = true;
    setNeedsLayout();
}

// A null colour keeps the current separator colour; the table's inset is applied only to cells
// without their own.
void UITableViewCell::tableWillShowCell(const UIColorPtr& separatorColor, bool showSeparator,
                                        const UIEdgeInsets& tableInset) {
    if (separatorColor) separator_->setBackgroundColor(separatorColor);
    separator_->setHidden(!showSeparator);
    if (!ownSeparatorInset_) separatorInset_ = tableInset;
    setNeedsLayout();
}

// Lays out at once so the content follows the offset immediately. A negative offset slides the row
// left and opens room at the right edge.
void UITableViewCell::setSwipeOffset(CGFloat offset) {
    if (swipeOffset_ == offset) return;
    swipeOffset_ = offset;
    setNeedsLayout();
    layoutIfNeeded();
}

void UITableViewCell::setSwipeActionsView(UIViewPtr view) {
    if (swipeActionsView_) swipeActionsView_->removeFromSuperview();
    swipeActionsView_ = std::move(view);
    // Placed at index 0, behind the content, so it shows through the room the slide opens.
    if (swipeActionsView_) insertSubviewAtIndex(swipeActionsView_, 0);
    setNeedsLayout();
}

// Clears selection without animation, and the generation bump stops a pending fade completion from
// acting on the reused cell. The swipe state, alpha, visibility and transform are reset too.
void UITableViewCell::prepareForReuse() {
    selected_ = highlighted_ = false;
    if (selectedBackgroundView_) {
        selectedBackgroundView_->removeFromSuperview();
        selectedBackgroundView_->setAlpha(1);
    }
    ++selectionGeneration_;
    if (textLabel_) {
        textLabel_->setText("");
        textLabel_->setHighlighted(false);
    }
    if (detailTextLabel_) {
        detailTextLabel_->setText("");
        detailTextLabel_->setHighlighted(false);
    }
    if (imageView_) {
        imageView_->setImage(nullptr);
        imageView_->setHighlighted(false);
    }
    setSwipeActionsView(nullptr);
    swipeOffset_ = 0;
    setAlpha(1);
    setHidden(false);
    setTransform(CGAffineTransform::identity());
    setNeedsLayout();
}

// Example: a 320-wide editing cell with a delete control, a reorder control and a checkmark gives
// left = 38 and right = 320 − 40 − (14 + 15 + 5) = 246, so the content is 208 wide and starts at
// 38 + swipeOffset.
CGRect UITableViewCell::contentFrame() const {
    const CGRect b = bounds();
    CGFloat left = 0, right = b.width();
    if (editing_ && shouldIndent_ && editingStyle_ != UITableViewCellEditingStyle::None) left += kEditingIndent;
    if (reorderControl_) right -= kReorderControlWidth;
    // A custom view counts only while it is attached, which is outside editing; otherwise the
    // mark's width is used.
    if (accessoryView_ && accessoryView_->superview() == this) right -= accessoryView_->frame().width() + kMargin + kAccessoryGap / 2;
    else if (accessoryMark_) right -= accessoryMark_->frame().width() + kMargin + kAccessoryGap / 2;
    return {left + swipeOffset_, 0, std::max<CGFloat>(0, right - left), b.height()};
}

void UITableViewCell::layoutSubviews() {
    const CGRect b = bounds();
    const CGFloat pixel = 0.5;
    const CGRect content = contentFrame();
    contentView_->setFrame(content);
    // Both backgrounds span the full width and slide with the swipe offset.
    if (backgroundView_) backgroundView_->setFrame({swipeOffset_, 0, b.width(), b.height()});
    if (selectedBackgroundView_ && selectedBackgroundView_->superview() == this)
        selectedBackgroundView_->setFrame({swipeOffset_, 0, b.width(), b.height()});
    if (swipeActionsView_) {
        // Example: width 320 with an offset of −80 puts the actions at x 240 with width 80; a
        // positive offset uses a leading strip instead. They are hidden at offset zero.
        if (swipeOffset_ < 0) swipeActionsView_->setFrame({b.width() + swipeOffset_, 0, -swipeOffset_, b.height()});
        else swipeActionsView_->setFrame({0, 0, swipeOffset_, b.height()});
        swipeActionsView_->setHidden(swipeOffset_ == 0);
    }
    // A 30 by 30 control, vertically centred, near the left edge and moving with the swipe.
    if (editingControl_) editingControl_->setFrame({swipeOffset_ + 4, b.midY() - 15, 30, 30});
    if (reorderControl_) {
        // The grip gives way to the buttons of an open row.
        reorderControl_->setFrame({b.width() - kReorderControlWidth + swipeOffset_, 0, kReorderControlWidth, b.height()});
        reorderControl_->setHidden(swipeOffset_ != 0);
    }
    // Example: 320 wide with no reorder control gives 305, so a 14-wide checkmark lands at x 291.
    const CGFloat accessoryRight = b.width() - (reorderControl_ ? kReorderControlWidth : 0) - kMargin + swipeOffset_;
    // Both are checked, but updateAccessory attaches at most one of them.
    for (const auto& acc : {accessoryView_, accessoryMark_}) {
        if (!acc || acc->superview() != this) continue;
        CGRect f = acc->frame();
        acc->setFrame({accessoryRight - f.width(), std::round((b.height() - f.height()) / 2), f.width(), f.height()});
    }
    const CGFloat sepLeft = separatorInset_.left;
    separator_->setFrame({sepLeft, b.height() - pixel, std::max<CGFloat>(0, b.width() - sepLeft - separatorInset_.right), pixel});
    // Brought to the front on every layout so that controls and accessories added later cannot
    // cover it.
    bringSubviewToFront(separator_.get());

    // The standard styles place their parts; subclasses with their own
    // views and constraints leave these unmade.
    const CGRect cb = contentView_->bounds();
    CGFloat x = kMargin;
    if (imageView_ && imageView_->image()) {
        CGSize s = imageView_->image()->size();
        // Images taller than the content height minus 8 are scaled down, keeping their aspect;
        // smaller images keep their size. Example: a 60 by 60 image in a 44-high cell becomes 36
        // by 36 at y 4, and the labels start at x = 15 + 36 + 15 = 66.
        const CGFloat maxSide = std::max<CGFloat>(0, cb.height() - 8);
        if (s.height > maxSide && s.height > 0) s = {s.width * maxSide / s.height, maxSide};
        imageView_->setFrame({kMargin, std::round((cb.height() - s.height) / 2), s.width, s.height});
        x = kMargin + s.width + kMargin;
    } else if (imageView_) {
        // An image view without an image is collapsed to zero size, so it takes no room.
        imageView_->setFrame({kMargin, cb.midY(), 0, 0});
    }
    // When an accessory is present, contentFrame has already reserved the margin, so no trailing
    // margin is taken here.
    const CGFloat right = cb.width() - (accessoryMark_ || accessoryView_ ? 0 : kMargin);
    const CGFloat width = std::max<CGFloat>(0, right - x);
    // Measures at unlimited height and caps the width at w; a null label measures as zero.
    auto fit = [](UILabel* l, CGFloat w) {
        if (!l) return CGSize{};
        CGSize s = l->sizeThatFits({w, 1e5});
        return CGSize{std::min(s.width, w), s.height};
    };
    UILabel* detail = detailTextLabel_.get();
    // Empty detail text counts as absent and takes no height or width.
    const bool hasDetail = detail && !detail->text().empty();
    switch (style_) {
        case UITableViewCellStyle::Default:
            if (textLabel_) textLabel_->setFrame({x, 0, width, cb.height()});
            break;
        case UITableViewCellStyle::Subtitle: {
            const CGSize t = fit(textLabel_.get(), width);
            const CGSize d = hasDetail ? fit(detail, width) : CGSize{};
            // Title and detail are centred vertically as one block; an empty detail gets zero
            // height.
            const CGFloat top = std::round((cb.height() - t.height - d.height) / 2);
            if (textLabel_) textLabel_->setFrame({x, top, width, t.height});
            if (detail) detail->setFrame({x, top + t.height, width, d.height});
            break;
        }
        case UITableViewCellStyle::Value1: {
            const CGSize d = hasDetail ? fit(detail, width) : CGSize{};
            // Example: width 290 with a 60-wide detail leaves 290 − 60 − 10 = 220 for the title;
            // the detail hugs the right edge.
            const CGFloat textWidth = std::max<CGFloat>(0, width - d.width - (hasDetail ? kAccessoryGap : 0));
            if (textLabel_) textLabel_->setFrame({x, 0, textWidth, cb.height()});
            if (detail) detail->setFrame({right - d.width, 0, d.width, cb.height()});
            break;
        }
        case UITableViewCellStyle::Value2: {
            // The title uses a fixed 67-point column, and the detail starts 6 points after it.
            constexpr CGFloat kTitleColumn = 67;
            if (textLabel_) textLabel_->setFrame({x, 0, kTitleColumn, cb.height()});
            const CGFloat dx = x + kTitleColumn + 6;
            if (detail) detail->setFrame({dx, 0, std::max<CGFloat>(0, right - dx), cb.height()});
            break;
        }
    }
    UIView::layoutSubviews();
}

// Keeps the proposed width and always returns a height of 44, whatever the content.
CGSize UITableViewCell::sizeThatFits(CGSize size) const { return {size.width, kDefaultHeight}; }

}  // namespace ui
