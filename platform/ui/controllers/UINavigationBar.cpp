/*
 * Draws a navigation bar from a stack of navigation items: the top item gives the title (or title
 * view) and the bar buttons, and the item below it gives the back button's title. Any change goes
 * through rebuild, which tears down and recreates the button views and then asks for layout. That
 * covers a new stack, a change reported by either of the top two items or their bar buttons, and a
 * tint change. layoutSubviews places the back button and left items from the left, the right items
 * from the right, and fits the title between them. Appearance proxies record setters by key for
 * bars that enter a window.
 */
#include "ui/controllers/UINavigationBar.h"

#include <cairo.h>

#include <algorithm>

#include "ui/core/TextLayout.h"

namespace ui {

// Each proxy setter records a closure under the same key that the bar's own setter passes to
// markExplicit.
void UINavigationBarAppearance::setBarTintColor(UIColorPtr color) const {
    record("barTintColor", [color](UINavigationBar& b) { b.setBarTintColor(color); });
}
void UINavigationBarAppearance::setTintColor(UIColorPtr color) const {
    record("tintColor", [color](UINavigationBar& b) { b.setTintColor(color); });
}
void UINavigationBarAppearance::setTitleTextAttributes(TextAttributes attributes) const {
    record("titleTextAttributes", [attributes](UINavigationBar& b) { b.setTitleTextAttributes(attributes); });
}
void UINavigationBarAppearance::setTranslucent(bool translucent) const {
    record("translucent", [translucent](UINavigationBar& b) { b.setTranslucent(translucent); });
}

// The bar's fill and its hairline, reaching up behind the status bar.
class UINavigationBar::Background : public UIView {
public:
    // Takes no touches, so a tap on the bare fill is handled by the bar rather than by this view.
    explicit Background(const UINavigationBar& bar) : bar_(bar) { setUserInteractionEnabled(false); }
    bool drawsContent() const override { return true; }
    void drawRect(cairo_t* cr, const CGRect&) override {
        const CGRect b = bounds();
        const auto& tint = bar_.barTintColor();
        (tint ? tint : UIColor::colorWithWhite(0.97, 1))->setSource(cr, bar_.isTranslucent() ? 0.94 : 1);
        cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
        cairo_fill(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
        cairo_rectangle(cr, b.minX(), b.maxY() - 0.5, b.width(), 0.5);
        cairo_fill(cr);
    }

private:
    const UINavigationBar& bar_;
};

namespace {

// The back chevron, a template so it takes the bar's tint.
UIImagePtr chevron() {
    // Drawn once on first use and shared by every bar; the template mode lets the back button tint
    // it.
    static const UIImagePtr image = [] {
        auto drawn = UIImage::imageWithDrawing({13, 21}, 2, false, [](cairo_t* cr) {
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_set_line_width(cr, 3);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_move_to(cr, 10.5, 2);
            cairo_line_to(cr, 2.5, 10.5);
            cairo_line_to(cr, 10.5, 19);
            cairo_stroke(cr);
        });
        return drawn->imageWithRenderingMode(UIImageRenderingMode::AlwaysTemplate);
    }();
    return image;
}

}  // namespace

UINavigationBar::UINavigationBar() : UINavigationBar(CGRect{0, 0, 320, kHeight}) {}

UINavigationBar::UINavigationBar(const CGRect& frame) : UIView(frame) {
    background_ = UIView::make<Background>(*this);
    addSubview(background_);
    titleLabel_ = UIView::make<UILabel>();
    titleLabel_->setFont(UIFont::boldSystemFontOfSize(17));
    titleLabel_->setTextAlignment(NSTextAlignment::Center);
    addSubview(titleLabel_);
    backButton_ = UIButton::buttonWithType(UIButtonType::System);
    backButton_->setImage(chevron(), UIControlStateNormal);
    // The positive left and negative right insets shift the title 6 points to the right, away from
    // the chevron.
    backButton_->setTitleEdgeInsets({0, 6, 0, -6});
    backButton_->titleLabel().setFont(UIFont::systemFontOfSize(17));
    backButton_->addTarget(
        [this](UIControl&, UIEvent*) {
            if (backAction_) {
                // Calls a copy, so the action may replace or clear backAction_ while it runs
                // without destroying the function being executed.
                auto action = backAction_;
                action();
            } else {
                // Without a custom action the tap pops the top item, which does nothing when only
                // one item is left.
                popNavigationItem(true);
            }
        },
        UIControlEventTouchUpInside);
    addSubview(backButton_);
    // With no items yet, this hides both the title label and the back button.
    rebuild();
}

UINavigationBar::~UINavigationBar() {
    // Detaches from every item, since items can outlive the bar, so none keeps a handler bound to
    // it.
    for (auto& item : items_) item->setChangeHandler({});
}

void UINavigationBar::setItems(std::vector<UINavigationItemPtr> items, bool) {
    // Old items are detached before the list is replaced; listen() then attaches only to the new
    // items that matter.
    for (auto& item : items_) item->setChangeHandler({});
    items_ = std::move(items);
    // Null entries are dropped, so every element below can be dereferenced.
    items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end());
    listen();
    rebuild();
}

void UINavigationBar::pushNavigationItem(UINavigationItemPtr item, bool animated) {
    if (!item) return;
    // Goes through setItems on a copy, so listeners and views update in one place.
    auto items = items_;
    items.push_back(std::move(item));
    setItems(std::move(items), animated);
}

UINavigationItemPtr UINavigationBar::popNavigationItem(bool animated) {
    // The root item is never popped: with fewer than two items there is nothing to go back to, and
    // null is returned.
    if (items_.size() < 2) return nullptr;
    auto items = items_;
    auto popped = items.back();
    items.pop_back();
    setItems(std::move(items), animated);
    return popped;
}

void UINavigationBar::listen() {
    // Only the two items shown matter; a change to either rebuilds.
    std::weak_ptr<UIView> weak = weak_from_this();
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // Items more than two below the end are detached: with 4 items, indices 0 and 1 are
        // cleared while 2 and 3 listen.
        if (i + 2 < items_.size()) {
            items_[i]->setChangeHandler({});
            continue;
        }
        // The handler holds a weak reference, so an item outliving the bar calls nothing; the cast
        // recovers the bar from the UIView that weak_from_this yields.
        items_[i]->setChangeHandler([weak] {
            if (auto self = weak.lock()) static_cast<UINavigationBar*>(self.get())->rebuild();
        });
    }
}

void UINavigationBar::setBarTintColor(UIColorPtr color) {
    markExplicit("barTintColor");
    barTint_ = std::move(color);
    // Only the fill depends on tint and translucency, so only the background redraws.
    background_->setNeedsDisplay();
}

void UINavigationBar::setTranslucent(bool translucent) {
    markExplicit("translucent");
    translucent_ = translucent;
    background_->setNeedsDisplay();
}

void UINavigationBar::setTitleTextAttributes(TextAttributes attributes) {
    markExplicit("titleTextAttributes");
    titleAttributes_ = std::move(attributes);
    // Unset attributes fall back to the bold 17-point system font and black, the same font the
    // constructor sets.
    titleLabel_->setFont(titleAttributes_.font ? titleAttributes_.font : UIFont::boldSystemFontOfSize(17));
    titleLabel_->setTextColor(titleAttributes_.foregroundColor ? titleAttributes_.foregroundColor
                                                               : UIColor::blackColor());
    setNeedsLayout();
}

void UINavigationBar::setTopExtension(double points) {
    // A negative extension is clamped to 0; the value only grows the background upward in
    // layoutSubviews.
    topExtension_ = std::max(0.0, points);
    setNeedsLayout();
}

void UINavigationBar::didMoveToWindow() {
    UIView::didMoveToWindow();
    // Entering a window applies the appearance recorded for this bar and its superview, then
    // rebuilds so makeButton applies appearance to the items too; leaving a window does neither.
    if (window()) {
        applyAppearance(*this, superview());
        rebuild();
    }
}

void UINavigationBar::tintColorDidChange() { rebuild(); }

std::string UINavigationBar::backButtonTitle() const {
    // Empty while the back button is hidden; otherwise the title shown, which layout may have
    // shortened to Back.
    return backButton_->isHidden() ? std::string() : backButton_->currentTitle().value_or("");
}

UIView* UINavigationBar::viewForItem(const UIBarButtonItem* item) const {
    // Searches both sides linearly; returns null for an item not shown on this bar, or for a
    // space, which has no view.
    for (const auto* side : {&left_, &right_})
        for (const auto& [i, v] : *side)
            if (i.get() == item) return v.get();
    return nullptr;
}

std::shared_ptr<UIView> UINavigationBar::makeButton(const UIBarButtonItemPtr& item) {
    // Item appearance is applied only once the bar is in a window, which is why didMoveToWindow
    // rebuilds.
    if (window()) item->applyAppearanceIn(*this);
    if (item->customView()) return item->customView();
    // Flexible and fixed spaces get no view, yet stay in left_ or right_ so layout still advances
    // by their width.
    if (item->systemItem() == UIBarButtonSystemItem::FlexibleSpace ||
        item->systemItem() == UIBarButtonSystemItem::FixedSpace)
        return nullptr;
    return UIBarButtonItem::makeButton(item, kHeight);
}

void UINavigationBar::rebuild() {
    // Clears every bar button handler and view from the last build first; otherwise removed items
    // would keep triggering rebuilds and their views would stay in the bar.
    for (auto* side : {&left_, &right_}) {
        for (auto& [item, view] : *side) {
            item->setChangeHandler({});
            if (view) view->removeFromSuperview();
        }
        side->clear();
    }
    if (titleView_) titleView_->removeFromSuperview();
    titleView_ = nullptr;

    const UINavigationItem* top = topItem();
    const UINavigationItem* back = backItem();
    std::weak_ptr<UIView> weak = weak_from_this();
    // Each item gets a view (null for a space) and a handler that rebuilds the whole bar, bound
    // weakly as in listen().
    auto place = [&](const std::vector<UIBarButtonItemPtr>& items, auto& side) {
        for (const auto& item : items) {
            auto view = makeButton(item);
            if (view) addSubview(view);
            item->setChangeHandler([weak] {
                if (auto self = weak.lock()) static_cast<UINavigationBar*>(self.get())->rebuild();
            });
            side.emplace_back(item, view);
        }
    };
    if (top) {
        place(top->leftBarButtonItems(), left_);
        place(top->rightBarButtonItems(), right_);
        if (top->titleView()) {
            titleView_ = top->titleView();
            addSubview(titleView_);
        }
    }
    // The label shows the top item's title only when that item has no title view; with no top item
    // it is empty and hidden.
    titleLabel_->setText(top && !top->titleView() ? top->title() : std::string());
    titleLabel_->setHidden(!top || top->titleView() != nullptr);
    titleLabel_->setAccessibilityLabel(titleLabel_->text());

    // The back button needs an item below the top one and must not be hidden by the top item; it
    // also gives way to left items unless they supplement it.
    const bool showBack = back && top && !top->hidesBackButton() &&
                          (top->leftBarButtonItems().empty() || top->leftItemsSupplementBackButton());
    backButton_->setHidden(!showBack);
    if (showBack) {
        // The title comes from the lower item's back bar button item, else from its own title,
        // else Back; backTitle_ keeps this full title for layout to measure.
        std::string title = back->backBarButtonItem() ? back->backBarButtonItem()->title() : back->title();
        if (title.empty()) title = "Back";
        backTitle_ = title;
        backButton_->setTitle(title, UIControlStateNormal);
        backButton_->setAccessibilityLabel(title);
    }
    setNeedsLayout();
}

void UINavigationBar::layoutSubviews() {
    UIView::layoutSubviews();
    const CGRect b = bounds();
    // The fill extends topExtension_ points above the bar's bounds, behind the status bar.
    background_->setFrame({b.minX(), b.minY() - topExtension_, b.width(), b.height() + topExtension_});
    // Keeps the fill beneath the views that rebuild added after it.
    sendSubviewToBack(background_.get());

    // A view with no positive intrinsic width is measured by its frame instead.
    auto widthOf = [](const UIView& v) {
        const double w = v.intrinsicContentSize().width;
        return w > 0 ? w : v.frame().size.width;
    };
    double left = b.minX() + kMargin;
    if (!backButton_->isHidden()) {
        // A title too long for a third of the bar becomes "Back".
        const double room = b.width() / 3 - 25;
        const std::string title =
            sizeOfText(backTitle_, backButton_->titleLabel().font()).width > room ? "Back" : backTitle_;
        if (backButton_->currentTitle() != title) {
            backButton_->setTitle(title, UIControlStateNormal);
            backButton_->setAccessibilityLabel(title);
        }
        // The button is at most a third of the bar wide; the extra 6 points cover the title's
        // shift away from the chevron.
        const double w = std::min(widthOf(*backButton_) + 6, b.width() / 3);
        // Starts at the bar's edge and includes the margin in its tap area, so the left items
        // begin one margin past it.
        backButton_->setFrame({b.minX(), b.minY(), w + kMargin, b.height()});
        left = backButton_->frame().maxX() + kMargin;
    }
    for (auto& [item, view] : left_) {
        // An explicit item width wins over the view's; a space with neither width nor view
        // advances by the margin alone.
        const double w = item->width() > 0 ? item->width() : (view ? widthOf(*view) : 0);
        if (view) {
            // A view keeps its own height up to the bar's height, taking the full height when its
            // own is 0, and is centred vertically.
            const double h =
                std::min(view->frame().size.height > 0 ? view->frame().size.height : b.height(), b.height());
            view->setFrame({left, b.midY() - h / 2, w, h});
        }
        left += w + kMargin;
    }
    double right = b.maxX() - kMargin;
    // The first right item sits at the right edge and each following one to its left, mirroring
    // the left side.
    for (auto& [item, view] : right_) {
        const double w = item->width() > 0 ? item->width() : (view ? widthOf(*view) : 0);
        if (view) {
            const double h =
                std::min(view->frame().size.height > 0 ? view->frame().size.height : b.height(), b.height());
            view->setFrame({right - w, b.midY() - h / 2, w, h});
        }
        right -= w + kMargin;
    }
    // The title centres on the bar, and gives way to the buttons when wide.
    UIView* title = titleView_ ? titleView_.get() : titleLabel_.get();
    CGSize size = title == titleLabel_.get() ? titleLabel_->intrinsicContentSize() : titleView_->frame().size;
    // The title may use only the gap between the two sides, and gets 0 when they overlap.
    const double room = std::max(0.0, right - left);
    size.width = std::min(size.width, room);
    size.height = std::min(size.height > 0 ? size.height : b.height(), b.height());
    double x = b.midX() - size.width / 2;
    // The title is centred on the bar, then pushed into the gap. With left 200 and right 360 on a
    // 375-point bar, a 150-point title's centred x of 112.5 becomes 200. The max keeps the upper
    // bound at least left, as std::clamp requires.
    x = std::clamp(x, left, std::max(left, right - size.width));
    title->setFrame({x, b.midY() - size.height / 2, size.width, size.height});
}

}  // namespace ui
