/*
 * Draws a tab bar as a row of UITabBarButton controls, one per item, each drawing its item's
 * image, title and badge from the bar's selection and tint state. setItems rebuilds the buttons.
 * It wires each button's touch-up to the bar's selection handler by index, and each item's change
 * handler to refresh its own button. Both closures hold weak pointers, so neither side keeps the
 * other alive. A tap only reports an index, and the selection changes through setSelectedItem
 * alone. The appearance proxy records setters that are applied when the bar reaches a window.
 */
#include "ui/controllers/UITabBar.h"

#include <cairo.h>

#include <algorithm>

#include "ui/controls/ControlDrawing.h"
#include "ui/core/TextLayout.h"

namespace ui {

namespace {

// Side of the square box, in points, that an item's image is fitted into.
constexpr double kImageSize = 25;
// Font size of the item titles.
constexpr double kTitleSize = 10;

// Grey used for unselected items when the bar has no unselectedItemTintColor.
UIColorPtr defaultUnselected() { return UIColor::colorWithWhite(0.57, 1); }

}  // namespace

void UITabBarAppearance::setTintColor(UIColorPtr color) const {
    // The key matches the one UITabBar::setTintColor path and the explicit setters below pass to
    // markExplicit; the lambda is replayed on a bar through applyAppearance.
    record("tintColor", [color](UITabBar& b) { b.setTintColor(color); });
}
void UITabBarAppearance::setBarTintColor(UIColorPtr color) const {
    record("barTintColor", [color](UITabBar& b) { b.setBarTintColor(color); });
}
void UITabBarAppearance::setUnselectedItemTintColor(UIColorPtr color) const {
    record("unselectedItemTintColor", [color](UITabBar& b) { b.setUnselectedItemTintColor(color); });
}

// --- one item --------------------------------------------------------------------

UITabBarButton::UITabBarButton(UITabBar& bar, UITabBarItemPtr item) : bar_(bar), item_(std::move(item)) {
    // Makes the button one accessibility element whose label and value come from its item's title
    // and badge.
    setIsAccessibilityElement(true);
}

CGRect UITabBarButton::imageRect() const {
    const CGRect b = bounds();
    // Centred horizontally, 5 points below the top: with bounds 80 wide at x 0, the box is x 27.5,
    // width 25.
    return {b.midX() - kImageSize / 2, b.minY() + 5, kImageSize, kImageSize};
}

CGRect UITabBarButton::badgeRect() const {
    if (!item_->badgeValue()) return CGRectZero;
    const auto font = UIFont::systemFontOfSize(13);
    // At least 18 wide, else the text width plus 10 of padding (text 20 wide gives 30); it
    // overlaps the image's top-right corner, starting 6 points left of the image's right edge and
    // 3 above its top.
    const double w = std::max(18.0, sizeOfText(*item_->badgeValue(), font).width + 10);
    const CGRect image = imageRect();
    return {image.maxX() - 6, image.minY() - 3, w, 18};
}

void UITabBarButton::drawRect(cairo_t* cr, const CGRect&) {
    const bool selected = bar_.selectedItem() == item_.get();
    // Selected items use the bar's tintColor; unselected ones use the bar's unselected tint when
    // set, else the default grey.
    const UIColorPtr color =
        selected ? bar_.tintColor()
                 : (bar_.unselectedItemTintColor() ? bar_.unselectedItemTintColor() : defaultUnselected());
    const double alpha = item_->isEnabled() ? 1 : 0.4;
    const CGRect b = bounds();
    // The selected image is used only while selected and only when the item has one.
    UIImagePtr image = selected && item_->selectedImage() ? item_->selectedImage() : item_->image();
    if (image) {
        // Unless the image asks for its original colours, it is drawn as a template so the chosen
        // colour tints it.
        if (image->renderingMode() != UIImageRenderingMode::AlwaysOriginal)
            image = image->imageWithRenderingMode(UIImageRenderingMode::AlwaysTemplate);
        const CGRect box = imageRect();
        // Only shrinks, never enlarges: a 50x50 image in the 25 box gets 0.5, a 20x20 one keeps 1;
        // the max with 1 keeps a zero-sized image from dividing by zero.
        const double scale = std::min({1.0, box.width() / std::max(1.0, image->pointWidth()),
                                       box.height() / std::max(1.0, image->pointHeight())});
        const CGSize size{image->pointWidth() * scale, image->pointHeight() * scale};
        image->drawInRect(cr, {box.midX() - size.width / 2, box.midY() - size.height / 2, size.width, size.height},
                          alpha, color.get());
    }
    if (!item_->title().empty()) {
        TextLayoutParams params;
        params.font = UIFont::systemFontOfSize(kTitleSize);
        params.textColor = color;
        params.alignment = NSTextAlignment::Center;
        // Leaves a 2-point margin on each side for the centred title.
        params.width = b.width() - 4;
        const auto text = TextLayout::make(item_->title(), params);
        // Without an image the title sits in the middle.
        const double y = image ? b.maxY() - text->size().height - 3 : b.midY() - text->size().height / 2;
        text->draw(cr, {b.minX() + 2, y}, alpha);
    }
    if (item_->badgeValue()) {
        const CGRect r = badgeRect();
        // A corner radius of half the 18-point height makes the badge a capsule.
        controls::fillRoundedRect(cr, r, r.height() / 2, UIColor::colorWithRGBA(1, 0.23, 0.19, 1));
        TextLayoutParams params;
        params.font = UIFont::systemFontOfSize(13);
        params.textColor = UIColor::whiteColor();
        params.alignment = NSTextAlignment::Center;
        params.width = r.width();
        const auto text = TextLayout::make(*item_->badgeValue(), params);
        // Centred vertically in the badge; the text width is the badge width so the centred
        // alignment places it horizontally.
        text->draw(cr, {r.minX(), r.midY() - text->size().height / 2});
    }
}

// --- the bar ------------------------------------------------------------------------

UITabBar::UITabBar() : UITabBar(CGRect{0, 0, 320, kHeight}) {}

UITabBar::UITabBar(const CGRect& frame) : UIView(frame) {}

UITabBar::~UITabBar() {
    // Items can outlive the bar, so their change handlers are detached from its buttons.
    for (auto& item : items_) item->setChangeHandler({});
}

// animated is ignored; the change is immediate.
void UITabBar::setItems(std::vector<UITabBarItemPtr> items, bool) {
    // The old items are detached and their buttons removed before the list is replaced.
    for (auto& item : items_) item->setChangeHandler({});
    for (auto& b : buttons_) b->removeFromSuperview();
    buttons_.clear();
    items_ = std::move(items);
    // Null entries are dropped, so button i always matches items_[i].
    items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end());
    // The selection survives only if the same item object is still in the list, compared by
    // pointer.
    if (selected_ && std::none_of(items_.begin(), items_.end(), [&](auto& i) { return i.get() == selected_; }))
        selected_ = nullptr;
    // Weak, so the buttons' targets do not keep the bar alive.
    std::weak_ptr<UIView> weak = weak_from_this();
    for (std::size_t i = 0; i < items_.size(); ++i) {
        auto button = UIView::make<UITabBarButton>(*this, items_[i]);
        button->addTarget(
            [weak, i](UIControl& c, UIEvent*) {
                auto self = weak.lock();
                // A tap on a disabled button is ignored, and so is a tap after the bar is gone.
                if (!self || !c.isEnabled()) return;
                auto* bar = static_cast<UITabBar*>(self.get());
                if (bar->selectionHandler_) {
                    // A copy is called, so the handler may replace selectionHandler_ while it
                    // runs.
                    auto handler = bar->selectionHandler_;
                    handler(i);
                }
            },
            UIControlEventTouchUpInside);
        button->setEnabled(items_[i]->isEnabled());
        std::weak_ptr<UIView> weakButton = button;
        // When the item changes, its button takes the item's new enabled state and redraws; a
        // button that is gone is skipped.
        items_[i]->setChangeHandler([weakButton] {
            if (auto b = weakButton.lock()) {
                auto* button = static_cast<UITabBarButton*>(b.get());
                button->setEnabled(button->item()->isEnabled());
                button->setNeedsDisplay();
            }
        });
        buttons_.push_back(button);
        addSubview(button);
    }
    setNeedsLayout();
}

void UITabBar::setSelectedItem(UITabBarItem* item) {
    // An item that is not one of the bar's items is ignored; null clears the selection.
    if (item && std::none_of(items_.begin(), items_.end(), [&](auto& i) { return i.get() == item; })) return;
    selected_ = item;
    redrawButtons();
}

UITabBarButton* UITabBar::buttonAtIndex(std::size_t index) const {
    return index < buttons_.size() ? buttons_[index].get() : nullptr;
}

void UITabBar::setBarTintColor(UIColorPtr color) {
    // Marks this property as set directly, under the same key the appearance proxy records.
    markExplicit("barTintColor");
    barTint_ = std::move(color);
    setNeedsDisplay();
}

void UITabBar::setUnselectedItemTintColor(UIColorPtr color) {
    markExplicit("unselectedItemTintColor");
    unselectedTint_ = std::move(color);
    // Only the buttons draw with this colour, so they redraw rather than the bar.
    redrawButtons();
}

void UITabBar::setTranslucent(bool translucent) {
    translucent_ = translucent;
    setNeedsDisplay();
}

void UITabBar::redrawButtons() {
    for (auto& b : buttons_) b->setNeedsDisplay();
}

// Selected items draw in the bar's tintColor, so a tint change must redraw the buttons.
void UITabBar::tintColorDidChange() { redrawButtons(); }

void UITabBar::didMoveToWindow() {
    UIView::didMoveToWindow();
    // Appearance settings are applied only once the bar is in a window.
    if (window()) applyAppearance(*this, superview());
}

void UITabBar::layoutSubviews() {
    UIView::layoutSubviews();
    const CGRect b = bounds();
    if (buttons_.empty()) return;
    // Equal widths: a bar 320 wide with 4 buttons gives each 80, at x 0, 80, 160 and 240; the
    // height is always kHeight, whatever the bounds.
    const double w = b.width() / static_cast<double>(buttons_.size());
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setFrame({b.minX() + w * static_cast<double>(i), b.minY(), w, kHeight});
}

void UITabBar::drawRect(cairo_t* cr, const CGRect&) {
    const CGRect b = bounds();
    (barTint_ ? barTint_ : UIColor::colorWithWhite(0.97, 1))->setSource(cr, translucent_ ? 0.94 : 1);
    cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
    // A half-point hairline of 30% black along the top edge.
    cairo_rectangle(cr, b.minX(), b.minY(), b.width(), 0.5);
    cairo_fill(cr);
}

}  // namespace ui
