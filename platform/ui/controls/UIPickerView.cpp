/*
 * Lays out a picker of one or more columns from a data source and a delegate. For each column it
 * keeps a row count, a selected row, the row views on screen and a pool of spare views.
 * reloadAllComponents and reloadComponent refresh the counts, clamp the selections and request
 * layout. layoutSubviews then calls layoutColumn, which puts the selected row at the column's
 * vertical middle with its neighbours above and below, and recycles views that leave the visible
 * range. Taps, drags and the wheel all go through choose, which notifies the delegate and sends
 * valueChanged; selectRow moves the selection without either.
 */
#include "ui/controls/UIPickerView.h"

#include <algorithm>
#include <cmath>

#include <cairo.h>

#include "ui/core/UILabel.h"
#include "ui/core/UITouch.h"

namespace ui {

namespace {

// Finger travel below this is a tap, not a drag.
constexpr double kPickerTapSlop = 10;
// Wheel points per row.
constexpr double kPickerWheelStep = 40;

}  // namespace

UIPickerView::UIPickerView() : UIControl(CGRectZero) {
    setClipsToBounds(true);
    setBackgroundColor(UIColor::whiteColor());
}

void UIPickerView::setDataSource(std::weak_ptr<UIPickerViewDataSource> source) {
    dataSource_ = std::move(source);
    reloadAllComponents();
}

void UIPickerView::setDelegate(std::weak_ptr<UIPickerViewDelegate> delegate) {
    delegate_ = std::move(delegate);
    reloadAllComponents();
}

void UIPickerView::reloadAllComponents() {
    auto source = dataSource_.lock();
    // A negative count from the source, or a source that no longer exists, gives zero columns.
    const int count = source ? std::max(0, source->numberOfComponentsInPickerView(*this)) : 0;
    // Columns about to be dropped by the resize first take their shown views out of the picker, or
    // those subviews would stay on screen with no column tracking them.
    for (std::size_t c = static_cast<std::size_t>(count); c < columns_.size(); ++c)
        for (auto& [row, view] : columns_[c].shown) view->removeFromSuperview();
    columns_.resize(static_cast<std::size_t>(count));
    // Each kept or new column re-reads its rows; a new Column starts at row 0 with no views.
    for (int c = 0; c < count; ++c) reloadComponent(c);
}

void UIPickerView::reloadComponent(int component) {
    if (component < 0 || component >= numberOfComponents()) return;
    auto source = dataSource_.lock();
    Column& column = columns_[static_cast<std::size_t>(component)];
    column.rows = source ? std::max(0, source->numberOfRowsInComponent(*this, component)) : 0;
    // Keeps the selection within 0..rows-1, and at 0 when there are no rows. For example, selected
    // 9 with a new count of 5 becomes 4.
    column.selected = std::clamp(column.selected, 0, std::max(0, column.rows - 1));
    // Every shown row is asked for again.
    for (auto& [row, view] : column.shown) {
        view->removeFromSuperview();
        // Kept as spares rather than dropped, so layoutColumn can offer them back to the delegate
        // for reuse.
        column.spare.push_back(view);
    }
    column.shown.clear();
    // No view is asked for here; the next layoutSubviews fills the column again.
    setNeedsLayout();
    setNeedsDisplay();
}

int UIPickerView::numberOfRowsInComponent(int component) const {
    if (component < 0 || component >= numberOfComponents()) return 0;
    return columns_[static_cast<std::size_t>(component)].rows;
}

int UIPickerView::selectedRowInComponent(int component) const {
    if (component < 0 || component >= numberOfComponents()) return -1;
    return columns_[static_cast<std::size_t>(component)].selected;
}

// The animated flag is ignored. The new selection shows on the next layout, with no delegate call
// and no valueChanged.
void UIPickerView::selectRow(int row, int component, bool) {
    if (component < 0 || component >= numberOfComponents()) return;
    Column& column = columns_[static_cast<std::size_t>(component)];
    column.selected = std::clamp(row, 0, std::max(0, column.rows - 1));
    setNeedsLayout();
}

CGFloat UIPickerView::rowHeightForComponent(int component) const {
    // A delegate height of zero or below falls back to kDefaultRowHeight, so callers always get a
    // positive height. The const_cast is there because the delegate takes a non-const picker.
    if (auto delegate = delegate_.lock()) {
        const CGFloat h = delegate->rowHeightForComponent(const_cast<UIPickerView&>(*this), component);
        if (h > 0) return h;
    }
    return kDefaultRowHeight;
}

// Columns with a positive delegate width are fixed; the others split the remaining width equally.
// Example: bounds width 300 and widths {100, 0, 0} give a share of 100, so column 2 starts at x
// 200. With widths {80, 80} and no flexible column, the group starts at (300-160)/2 = 70.
CGRect UIPickerView::columnRect(int component) const {
    const CGRect b = bounds();
    const int count = numberOfComponents();
    if (count == 0) return {};
    auto delegate = delegate_.lock();
    std::vector<CGFloat> widths(static_cast<std::size_t>(count), 0);
    CGFloat fixed = 0;
    int flexible = 0;
    for (int c = 0; c < count; ++c) {
        const CGFloat w = delegate ? delegate->widthForComponent(const_cast<UIPickerView&>(*this), c) : 0;
        widths[static_cast<std::size_t>(c)] = w;
        if (w > 0) fixed += w;
        else ++flexible;
    }
    // When the fixed widths exceed the bounds, flexible columns get zero width rather than a
    // negative one.
    const CGFloat share = flexible ? std::max<CGFloat>(0, b.width() - fixed) / flexible : 0;
    // Fixed widths sit centred as a group when none is flexible.
    CGFloat x = b.minX() + (flexible ? 0 : std::max<CGFloat>(0, (b.width() - fixed) / 2));
    // x adds up the widths of every column before this one.
    for (int c = 0; c < component; ++c) {
        const CGFloat w = widths[static_cast<std::size_t>(c)];
        x += w > 0 ? w : share;
    }
    const CGFloat w = widths[static_cast<std::size_t>(component)];
    return {x, b.minY(), w > 0 ? w : share, b.height()};
}

// Returns the first column whose rect holds the point, or -1. Each columnRect call asks the
// delegate for every width again.
int UIPickerView::componentAt(CGPoint point) const {
    for (int c = 0; c < numberOfComponents(); ++c)
        if (columnRect(c).contains(point)) return c;
    return -1;
}

CGRect UIPickerView::rectForRow(int row, int component) const {
    if (component < 0 || component >= numberOfComponents()) return {};
    const Column& column = columns_[static_cast<std::size_t>(component)];
    if (row < 0 || row >= column.rows) return {};
    const CGRect col = columnRect(component);
    const CGFloat h = rowHeightForComponent(component);
    // The row's offset from the selected row, in row heights, measured from the column's middle.
    // With column height 216, h 32 and selected row 5, row 7 lies at y 108-16+64 = 156.
    const CGFloat y = col.midY() - h / 2 + (row - column.selected) * h;
    const CGRect r{col.minX(), y, col.width(), h};
    // A rect lying wholly outside the bounds counts as out of sight.
    if (r.maxY() <= bounds().minY() || r.minY() >= bounds().maxY()) return {};
    return r;
}

// Looks only at views placed by the last layout, so a freshly reloaded row returns null until
// layoutSubviews runs.
UIView* UIPickerView::viewForRow(int row, int component) const {
    if (component < 0 || component >= numberOfComponents()) return nullptr;
    for (const auto& [r, view] : columns_[static_cast<std::size_t>(component)].shown)
        if (r == row) return view.get();
    return nullptr;
}

void UIPickerView::layoutSubviews() {
    UIControl::layoutSubviews();
    for (int c = 0; c < numberOfComponents(); ++c) layoutColumn(c);
    setNeedsDisplay();
}

void UIPickerView::layoutColumn(int component) {
    Column& column = columns_[static_cast<std::size_t>(component)];
    const CGFloat h = rowHeightForComponent(component);
    const CGRect col = columnRect(component);
    // Rows that fit above and below the middle one.
    const int reach = h > 0 ? static_cast<int>(std::ceil((col.height() / 2 - h / 2) / h)) : 0;
    const int first = std::max(0, column.selected - reach);
    // With zero rows, last is -1 and the loop below places nothing.
    const int last = std::min(column.rows - 1, column.selected + reach);

    // Views outside first..last leave the picker and join the spares; the others stay paired with
    // their rows.
    std::vector<std::pair<int, UIViewPtr>> keep;
    for (auto& entry : column.shown) {
        if (entry.first >= first && entry.first <= last) keep.push_back(entry);
        else {
            entry.second->removeFromSuperview();
            column.spare.push_back(entry.second);
        }
    }
    column.shown = std::move(keep);
    auto delegate = delegate_.lock();
    for (int row = first; row <= last; ++row) {
        UIViewPtr view;
        for (const auto& [r, v] : column.shown)
            if (r == row) view = v;
        if (!view) {
            // The most recently retired view is offered for reuse. It may be of any type the
            // delegate returned before.
            UIViewPtr reuse;
            if (!column.spare.empty()) {
                reuse = column.spare.back();
                column.spare.pop_back();
            }
            if (delegate) view = delegate->viewForRow(*this, row, component, reuse);
            if (!view) {
                // With no view from the delegate, a spare that is a UILabel is reused, otherwise a
                // new label is made, and it gets the delegate's title.
                auto label = std::dynamic_pointer_cast<UILabel>(reuse);
                if (!label) label = UIView::make<UILabel>();
                label->setTextAlignment(NSTextAlignment::Center);
                label->setText(delegate ? delegate->titleForRow(*this, row, component) : std::string());
                view = label;
            }
            // Row views take no touches, so touches reach the picker's own tracking.
            view->setUserInteractionEnabled(false);
            addSubview(view);
            column.shown.emplace_back(row, view);
        }
        const CGFloat y = col.midY() - h / 2 + (row - column.selected) * h;
        view->setFrame({col.minX(), y, col.width(), h});
        // Rows further from the middle fade, as on a drum seen from the front.
        const int distance = std::abs(row - column.selected);
        // The middle row is 1.0; distance 1 gives 0.7, 2 gives 0.55, 3 gives 0.4, and 4 or more
        // stays at 0.25.
        view->setAlpha(distance == 0 ? 1.0 : std::max(0.25, 0.7 - 0.15 * (distance - 1)));
    }
}

void UIPickerView::drawRect(cairo_t* cr, const CGRect&) {
    // The band around the chosen rows.
    const CGRect b = bounds();
    // One band uses component 0's row height and spans the full width for every column. With no
    // columns it uses the default height.
    const CGFloat h = numberOfComponents() ? rowHeightForComponent(0) : kDefaultRowHeight;
    cairo_set_source_rgba(cr, 0.75, 0.75, 0.78, 1);
    cairo_set_line_width(cr, 0.5);
    // Two hairlines at the top and bottom edges of the middle row, stroked together.
    for (const CGFloat y : {b.midY() - h / 2, b.midY() + h / 2}) {
        cairo_move_to(cr, b.minX(), y);
        cairo_line_to(cr, b.maxX(), y);
    }
    cairo_stroke(cr);
}

// Clamps the row and ignores a row equal to the current one; otherwise it lays out, tells the
// delegate, then sends valueChanged. For example, selected 3 of 10 rows and row 12 gives 9.
void UIPickerView::choose(int row, int component) {
    if (component < 0 || component >= numberOfComponents()) return;
    Column& column = columns_[static_cast<std::size_t>(component)];
    if (column.rows == 0) return;
    row = std::clamp(row, 0, column.rows - 1);
    if (row == column.selected) return;
    column.selected = row;
    setNeedsLayout();
    if (auto delegate = delegate_.lock()) delegate->didSelectRow(*this, row, component);
    sendActionsForControlEvents(UIControlEventValueChanged);
}

bool UIPickerView::beginTrackingWithTouch(UITouch& touch, UIEvent*) {
    trackStart_ = touch.locationInView(this);
    trackedComponent_ = componentAt(trackStart_);
    dragged_ = false;
    // Tracking goes on only when the touch began inside a column.
    return trackedComponent_ >= 0;
}

bool UIPickerView::continueTrackingWithTouch(UITouch& touch, UIEvent*) {
    const CGPoint p = touch.locationInView(this);
    // Once the vertical travel passes the slop, the touch counts as a drag even if the finger
    // comes back.
    if (std::abs(p.y - trackStart_.y) > kPickerTapSlop) dragged_ = true;
    return true;
}

void UIPickerView::endTrackingWithTouch(UITouch* touch, UIEvent*) {
    const int component = trackedComponent_;
    // Cleared first, so the early returns below leave no stale column.
    trackedComponent_ = -1;
    if (!touch || component < 0) return;
    const CGPoint p = touch->locationInView(this);
    const CGFloat h = rowHeightForComponent(component);
    if (h <= 0) return;
    const int selected = selectedRowInComponent(component);
    if (std::abs(p.y - trackStart_.y) > kPickerTapSlop || dragged_) {
        // Dragging down shows earlier rows.
        const int rows = static_cast<int>(std::lround((trackStart_.y - p.y) / h));
        choose(selected + rows, component);
    } else {
        const CGFloat middle = columnRect(component).midY();
        // A tap picks the row under the finger by its offset from the column's middle. For
        // example, 40 points below with h 32 rounds to 1, the next row.
        const int rows = static_cast<int>(std::lround((p.y - middle) / h));
        choose(selected + rows, component);
    }
}

bool UIPickerView::scrollByWheel(CGPoint point, CGPoint delta) {
    const int component = componentAt(point);
    if (component < 0 || delta.y == 0) return false;
    // Wheel deltas add up across all columns. Each full kPickerWheelStep moves one row and the
    // rest carries over: deltas of 25 and then 25 make 50, one row, with 10 left.
    wheelRemainder_ += delta.y;
    const int rows = static_cast<int>(wheelRemainder_ / kPickerWheelStep);
    // Less than one step is still consumed.
    if (rows == 0) return true;
    wheelRemainder_ -= rows * kPickerWheelStep;
    choose(selectedRowInComponent(component) + rows, component);
    return true;
}

}  // namespace ui
