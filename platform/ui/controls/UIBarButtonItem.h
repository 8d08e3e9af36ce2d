#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/controls/UIControl.h"
#include "ui/core/NSAttributedString.h"

namespace ui {

class UIBarButtonItem;

enum class UIBarButtonItemStyle { Plain, Bordered, Done };
enum class UIBarButtonSystemItem { Done, Cancel, Edit, Save, Add, FlexibleSpace, FixedSpace, Action, Refresh, Stop };

class UIBarButtonItemAppearance : public UIAppearanceProxy<UIBarButtonItem> {
public:
    using UIAppearanceProxy::UIAppearanceProxy;
    void setTitleTextAttributes(TextAttributes attributes, UIControlState state) const;
    void setTintColor(UIColorPtr color) const;
};

// A button of a bar (toolbar or navigation bar): a title or an image with a
// target-action, a custom view, or a flexible or fixed space. The bar makes
// its view; appearance applies when the bar shows the item.
class UIBarButtonItem : public UIAppearanceTracking {
public:
    UI_APPEARANCE_ACCESSORS(UIBarButtonItemAppearance)
    using Action = std::function<void(UIBarButtonItem&)>;

    UIBarButtonItem(std::string title, UIBarButtonItemStyle style, Action action = {});
    UIBarButtonItem(UIImagePtr image, UIBarButtonItemStyle style, Action action = {});
    UIBarButtonItem(UIBarButtonSystemItem item, Action action = {});
    explicit UIBarButtonItem(std::shared_ptr<UIView> customView);

    const std::string& title() const { return title_; }
    void setTitle(std::string t);
    const UIImagePtr& image() const { return image_; }
    void setImage(UIImagePtr i);
    UIBarButtonItemStyle style() const { return style_; }
    void setStyle(UIBarButtonItemStyle s) { style_ = s; }
    std::optional<UIBarButtonSystemItem> systemItem() const { return system_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e);
    const UIColorPtr& tintColor() const { return tint_; }
    void setTintColor(UIColorPtr c);
    // Fixed spaces and custom views: the width (0 = natural).
    double width() const { return width_; }
    void setWidth(double w) { width_ = w; }
    const std::shared_ptr<UIView>& customView() const { return customView_; }
    void setCustomView(std::shared_ptr<UIView> v) { customView_ = std::move(v); }
    void setAction(Action action) { action_ = std::move(action); }
    long tag() const { return tag_; }
    void setTag(long t) { tag_ = t; }

    void setTitleTextAttributes(TextAttributes attributes, UIControlState state);
    std::optional<TextAttributes> titleTextAttributesForState(UIControlState state) const;

    // Runs the action (the bar's button calls it on touch-up-inside).
    void performAction();
    // Applies appearance for an item shown inside `bar` (once).
    void applyAppearanceIn(const UIView& bar) { applyAppearance(*this, &bar); }
    // The button a bar shows for a titled or image item, `height` high,
    // running the item's action on touch-up-inside.
    static std::shared_ptr<UIView> makeButton(const std::shared_ptr<UIBarButtonItem>& item, double height);
    // Called when something shown changed (the bar rebuilds its button).
    void setChangeHandler(std::function<void()> h) { changed_ = std::move(h); }

private:
    void changed() {
        if (changed_) changed_();
    }
    std::string title_;
    UIImagePtr image_;
    UIBarButtonItemStyle style_ = UIBarButtonItemStyle::Plain;
    std::optional<UIBarButtonSystemItem> system_;
    bool enabled_ = true;
    UIColorPtr tint_;
    double width_ = 0;
    std::shared_ptr<UIView> customView_;
    Action action_;
    long tag_ = 0;
    UIControlStateValues<TextAttributes> attributes_;
    std::function<void()> changed_;
};

using UIBarButtonItemPtr = std::shared_ptr<UIBarButtonItem>;

// A bar of items, 44 points high: items sit left to right with 8 points
// between them and at the ends; flexible spaces share what is left.
class UIToolbar : public UIView {
public:
    static constexpr double kHeight = 44;
    static constexpr double kSpacing = 8;

    UIToolbar();
    explicit UIToolbar(const CGRect& frame);
    std::string className() const override { return "UIToolbar"; }

    const std::vector<UIBarButtonItemPtr>& items() const { return items_; }
    void setItems(std::vector<UIBarButtonItemPtr> items, bool animated = false);
    const UIColorPtr& barTintColor() const { return barTint_; }
    void setBarTintColor(UIColorPtr c);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool t);
    // The view shown for an item (a button, or its custom view); null for spaces.
    UIView* viewForItem(const UIBarButtonItem* item) const;

    CGSize sizeThatFits(CGSize size) const override { return {size.width, kHeight}; }
    CGSize intrinsicContentSize() const override { return {UIViewNoIntrinsicMetric, kHeight}; }
    void layoutSubviews() override;
    void didMoveToWindow() override;
    bool drawsContent() const override { return true; }
    void drawRect(cairo_t* cr, const CGRect& rect) override;

private:
    void rebuild();

    std::vector<UIBarButtonItemPtr> items_;
    std::vector<std::shared_ptr<UIView>> views_;  // one per item (null for spaces)
    UIColorPtr barTint_;
    bool translucent_ = true;
};

}  // namespace ui
