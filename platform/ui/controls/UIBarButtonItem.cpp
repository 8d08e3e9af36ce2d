/*
 * Holds bar button items and the toolbar that lays them out. An item keeps its title, image,
 * style, action and per-state text attributes; its appearance proxy records setters that items
 * replay, and makeButton turns an item into a system button whose touch-up calls performAction.
 * setItems gives each item a change handler that rebuilds the toolbar's item views. Rebuilding
 * recreates those views; layoutSubviews then places them left to right and shares leftover width
 * equally among flexible spaces.
 */
#include "ui/controls/UIBarButtonItem.h"

#include <cairo.h>

#include <algorithm>

#include "ui/controls/UIButton.h"

namespace ui {

namespace {

// Flexible and fixed spaces get an empty title, so makeButton sets no title for them.
const char* systemTitle(UIBarButtonSystemItem item) {
    switch (item) {
    case UIBarButtonSystemItem::Done: return "Done";
    case UIBarButtonSystemItem::Cancel: return "Cancel";
    case UIBarButtonSystemItem::Edit: return "Edit";
    case UIBarButtonSystemItem::Save: return "Save";
    case UIBarButtonSystemItem::Add: return "+";
    case UIBarButtonSystemItem::Action: return "Share";
    case UIBarButtonSystemItem::Refresh: return "Refresh";
    case UIBarButtonSystemItem::Stop: return "Stop";
    default: return "";
    }
}

bool isSpace(const UIBarButtonItem& item) {
    return item.systemItem() == UIBarButtonSystemItem::FlexibleSpace ||
           item.systemItem() == UIBarButtonSystemItem::FixedSpace;
}

}  // namespace

void UIBarButtonItemAppearance::setTitleTextAttributes(TextAttributes attributes, UIControlState state) const {
    // The key is built the same way as in setTitleTextAttributes' markExplicit call, so both name
    // the same property for each state.
    record("titleTextAttributes:" + std::to_string(state),
           [attributes, state](UIBarButtonItem& i) { i.setTitleTextAttributes(attributes, state); });
}

void UIBarButtonItemAppearance::setTintColor(UIColorPtr color) const {
    record("tintColor", [color](UIBarButtonItem& i) { i.setTintColor(color); });
}

UIBarButtonItem::UIBarButtonItem(std::string title, UIBarButtonItemStyle style, Action action)
    : title_(std::move(title)), style_(style), action_(std::move(action)) {}

UIBarButtonItem::UIBarButtonItem(UIImagePtr image, UIBarButtonItemStyle style, Action action)
    : image_(std::move(image)), style_(style), action_(std::move(action)) {}

UIBarButtonItem::UIBarButtonItem(UIBarButtonSystemItem item, Action action)
    : title_(systemTitle(item)), system_(item), action_(std::move(action)) {
    // A Done system item takes the Done style, which makes makeButton use the bold font.
    if (item == UIBarButtonSystemItem::Done) style_ = UIBarButtonItemStyle::Done;
}

UIBarButtonItem::UIBarButtonItem(std::shared_ptr<UIView> customView) : customView_(std::move(customView)) {}

void UIBarButtonItem::setTitle(std::string t) {
    title_ = std::move(t);
    // Each setter ends in changed(); a UIToolbar listens through the change handler it installs in
    // setItems.
    changed();
}

void UIBarButtonItem::setImage(UIImagePtr i) {
    image_ = std::move(i);
    changed();
}

void UIBarButtonItem::setEnabled(bool e) {
    enabled_ = e;
    changed();
}

void UIBarButtonItem::setTintColor(UIColorPtr c) {
    markExplicit("tintColor");
    tint_ = std::move(c);
    changed();
}

void UIBarButtonItem::setTitleTextAttributes(TextAttributes attributes, UIControlState state) {
    markExplicit(("titleTextAttributes:" + std::to_string(state)).c_str());
    attributes_.set(state, std::move(attributes), false);
    changed();
}

std::optional<TextAttributes> UIBarButtonItem::titleTextAttributesForState(UIControlState state) const {
    // Only attributes set for exactly this state are returned; there is no fallback to the Normal
    // state's attributes.
    if (const auto* a = attributes_.exact(state)) return *a;
    return std::nullopt;
}

void UIBarButtonItem::performAction() {
    if (enabled_ && action_) {
        // The action is copied before the call, so it can replace or clear action_ without
        // destroying the function that is running.
        auto action = action_;
        action(*this);
    }
}

std::shared_ptr<UIView> UIBarButtonItem::makeButton(const std::shared_ptr<UIBarButtonItem>& item, double height) {
    auto button = UIButton::buttonWithType(UIButtonType::System);
    if (item->tintColor()) button->setTintColor(item->tintColor());
    if (item->image()) button->setImage(item->image(), UIControlStateNormal);
    if (!item->title().empty()) button->setTitle(item->title(), UIControlStateNormal);
    // Done items get bold 17 pt text; a font in the Normal-state attributes overrides this, and
    // fonts set for other states are ignored.
    auto font =
        item->style() == UIBarButtonItemStyle::Done ? UIFont::boldSystemFontOfSize(17) : UIFont::systemFontOfSize(17);
    for (UIControlState s : {UIControlStateNormal, UIControlStateHighlighted, UIControlStateDisabled}) {
        if (auto a = item->titleTextAttributesForState(s)) {
            if (a->font && s == UIControlStateNormal) font = a->font;
            if (a->foregroundColor) button->setTitleColor(a->foregroundColor, s);
        }
    }
    button->titleLabel().setFont(font);
    button->setEnabled(item->isEnabled());
    // Image-only items get an empty accessibility label.
    button->setAccessibilityLabel(item->title());
    // The button holds the item weakly, so a tap on a button that outlives its item does nothing.
    std::weak_ptr<UIBarButtonItem> weakItem = item;
    button->addTarget(
        [weakItem](UIControl&, UIEvent*) {
            if (auto it = weakItem.lock()) it->performAction();
        },
        UIControlEventTouchUpInside);
    // Width comes from the button's content, and height from the caller: the toolbar passes
    // kHeight.
    button->setFrame({0, 0, button->intrinsicContentSize().width, height});
    return button;
}

// Without a frame, the toolbar defaults to 320 wide and kHeight tall.
UIToolbar::UIToolbar() : UIToolbar(CGRect{0, 0, 320, kHeight}) {}

UIToolbar::UIToolbar(const CGRect& frame) : UIView(frame) {}

void UIToolbar::setItems(std::vector<UIBarButtonItemPtr> items, bool) {
    // Old items stop rebuilding this toolbar. The animated flag is ignored.
    for (auto& item : items_) item->setChangeHandler({});
    items_ = std::move(items);
    for (auto& item : items_) {
        std::weak_ptr<UIView> weak = weak_from_this();
        // Each item holds the toolbar weakly, so an item kept elsewhere does not keep the toolbar
        // alive.
        item->setChangeHandler([weak] {
            if (auto self = weak.lock()) static_cast<UIToolbar*>(self.get())->rebuild();
        });
    }
    rebuild();
}

void UIToolbar::setBarTintColor(UIColorPtr c) {
    barTint_ = std::move(c);
    setNeedsDisplay();
}

void UIToolbar::setTranslucent(bool t) {
    translucent_ = t;
    setNeedsDisplay();
}

void UIToolbar::didMoveToWindow() {
    UIView::didMoveToWindow();
    // Rebuilding on entering a window lets recorded appearance settings reach the items, which
    // rebuild applies only while there is a window.
    if (window()) rebuild();
}

UIView* UIToolbar::viewForItem(const UIBarButtonItem* item) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item) return views_[i].get();
    return nullptr;
}

void UIToolbar::rebuild() {
    // Custom views are detached as well and added back below, so a rebuild never leaves a stale
    // view behind.
    for (auto& v : views_)
        if (v) v->removeFromSuperview();
    views_.clear();
    for (auto& item : items_) {
        if (window()) item->applyAppearanceIn(*this);
        if (isSpace(*item)) {
            // A null placeholder keeps views_ indexed like items_.
            views_.push_back(nullptr);
            continue;
        }
        if (item->customView()) {
            views_.push_back(item->customView());
            addSubview(item->customView());
            continue;
        }
        auto button = UIBarButtonItem::makeButton(item, kHeight);
        views_.push_back(button);
        addSubview(button);
    }
    setNeedsLayout();
}

void UIToolbar::layoutSubviews() {
    UIView::layoutSubviews();
    const CGRect b = bounds();
    // used counts one spacing at the left edge plus one after each item that is not a flexible
    // space. For two buttons 60 and 40 wide with one flexible space in a 320-wide bar, used = 100
    // + 3×kSpacing and the space gets 220 - 3×kSpacing.
    double used = kSpacing;
    int flexible = 0;
    std::vector<double> widths(items_.size(), 0);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const auto& item = *items_[i];
        if (item.systemItem() == UIBarButtonSystemItem::FlexibleSpace) {
            ++flexible;
            continue;
        }
        if (item.systemItem() == UIBarButtonSystemItem::FixedSpace)
            widths[i] = item.width();
        else if (item.width() > 0)
            widths[i] = item.width();
        else if (views_[i])
            widths[i] = views_[i]->intrinsicContentSize().width > 0 ? views_[i]->intrinsicContentSize().width
                                                                    : views_[i]->frame().size.width;
        used += widths[i] + kSpacing;
    }
    // When the items already overflow, flexible spaces get 0 width; items are never shrunk.
    const double flex = flexible ? std::max(0.0, (b.width() - used) / flexible) : 0;
    double x = b.minX() + kSpacing;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i]->systemItem() == UIBarButtonSystemItem::FlexibleSpace) {
            x += flex;
            continue;
        }
        if (views_[i]) {
            // A view keeps its own height up to the bar's height, or takes the full height if its
            // height is 0, and is centred vertically.
            const double h =
                views_[i]->frame().size.height > 0 ? std::min(views_[i]->frame().size.height, b.height()) : b.height();
            views_[i]->setFrame({x, b.midY() - h / 2, widths[i], h});
        }
        // Fixed spaces have no view but still advance x by their width plus spacing.
        x += widths[i] + kSpacing;
    }
}

void UIToolbar::drawRect(cairo_t* cr, const CGRect&) {
    const CGRect b = bounds();
    (barTint_ ? barTint_ : UIColor::colorWithWhite(0.97, translucent_ ? 0.94 : 1))->setSource(cr);
    cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
    // A half-point dark line along the top edge separates the bar from the content above.
    cairo_rectangle(cr, b.minX(), b.minY(), b.width(), 0.5);
    cairo_fill(cr);
}

}  // namespace ui
