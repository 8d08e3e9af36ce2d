#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/controllers/UIBarItems.h"
#include "ui/controls/UIControl.h"
#include "ui/core/UIAppearance.h"

namespace ui {

class UITabBar;

class UITabBarAppearance : public UIAppearanceProxy<UITabBar> {
public:
    using UIAppearanceProxy::UIAppearanceProxy;
    void setTintColor(UIColorPtr color) const;
    void setBarTintColor(UIColorPtr color) const;
    void setUnselectedItemTintColor(UIColorPtr color) const;
};

// One item of a tab bar: its image over its title, in the bar's tint when
// selected and grey when not, with a red badge at the image's corner.
class UITabBarButton : public UIControl {
public:
    UITabBarButton(UITabBar& bar, UITabBarItemPtr item);
    std::string className() const override { return "UITabBarButton"; }
    const UITabBarItemPtr& item() const { return item_; }
    std::string accessibilityLabel() const override { return item_->title(); }
    std::string accessibilityValue() const override { return item_->badgeValue().value_or(""); }
    bool drawsContent() const override { return true; }
    void drawRect(cairo_t* cr, const CGRect& rect) override;
    // Where the badge is drawn (empty without one).
    CGRect badgeRect() const;

private:
    CGRect imageRect() const;
    UITabBar& bar_;
    UITabBarItemPtr item_;
};

// The bar of tabs at the bottom of a tab bar controller, 49 points high,
// the items sharing its width. A tap on an item (the current one too)
// goes to the selection handler; the bar does not change its selection
// by itself.
class UITabBar : public UIView, public UIAppearanceTracking {
public:
    UI_APPEARANCE_ACCESSORS(UITabBarAppearance)
    static constexpr double kHeight = 49;

    UITabBar();
    explicit UITabBar(const CGRect& frame);
    ~UITabBar() override;
    std::string className() const override { return "UITabBar"; }

    const std::vector<UITabBarItemPtr>& items() const { return items_; }
    void setItems(std::vector<UITabBarItemPtr> items, bool animated = false);
    UITabBarItem* selectedItem() const { return selected_; }
    void setSelectedItem(UITabBarItem* item);

    const UIColorPtr& barTintColor() const { return barTint_; }
    void setBarTintColor(UIColorPtr color);
    const UIColorPtr& unselectedItemTintColor() const { return unselectedTint_; }
    void setUnselectedItemTintColor(UIColorPtr color);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent);

    void setSelectionHandler(std::function<void(std::size_t index)> handler) { selectionHandler_ = std::move(handler); }
    UITabBarButton* buttonAtIndex(std::size_t index) const;

    CGSize sizeThatFits(CGSize size) const override { return {size.width, kHeight}; }
    CGSize intrinsicContentSize() const override { return {UIViewNoIntrinsicMetric, kHeight}; }
    void layoutSubviews() override;
    void didMoveToWindow() override;
    void tintColorDidChange() override;
    bool drawsContent() const override { return true; }
    void drawRect(cairo_t* cr, const CGRect& rect) override;

private:
    void redrawButtons();
    std::vector<UITabBarItemPtr> items_;
    std::vector<std::shared_ptr<UITabBarButton>> buttons_;
    UITabBarItem* selected_ = nullptr;
    UIColorPtr barTint_, unselectedTint_;
    bool translucent_ = true;
    std::function<void(std::size_t)> selectionHandler_;
};

}  // namespace ui
