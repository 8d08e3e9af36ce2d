#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/controllers/UIBarItems.h"
#include "ui/controls/UIButton.h"
#include "ui/core/NSAttributedString.h"
#include "ui/core/UIAppearance.h"
#include "ui/core/UILabel.h"

namespace ui {

class UINavigationBar;

class UINavigationBarAppearance : public UIAppearanceProxy<UINavigationBar> {
public:
    using UIAppearanceProxy::UIAppearanceProxy;
    void setBarTintColor(UIColorPtr color) const;
    void setTintColor(UIColorPtr color) const;
    void setTitleTextAttributes(TextAttributes attributes) const;
    void setTranslucent(bool translucent) const;
};

// The bar at the top of a navigation stack, 44 points high: the top item's
// title (or title view) in the middle, its left items or a back button
// titled after the item below at the left, its right items at the right.
// The background reaches up over the status bar by `topExtension`.
// A tap on the back button runs the back action (a navigation controller
// pops; a bar on its own pops its top item).
class UINavigationBar : public UIView, public UIAppearanceTracking {
public:
    UI_APPEARANCE_ACCESSORS(UINavigationBarAppearance)
    static constexpr double kHeight = 44;
    static constexpr double kMargin = 8;

    UINavigationBar();
    explicit UINavigationBar(const CGRect& frame);
    ~UINavigationBar() override;
    std::string className() const override { return "UINavigationBar"; }

    const std::vector<UINavigationItemPtr>& items() const { return items_; }
    void setItems(std::vector<UINavigationItemPtr> items, bool animated = false);
    void pushNavigationItem(UINavigationItemPtr item, bool animated = false);
    UINavigationItemPtr popNavigationItem(bool animated = false);
    UINavigationItem* topItem() const { return items_.empty() ? nullptr : items_.back().get(); }
    UINavigationItem* backItem() const { return items_.size() < 2 ? nullptr : items_[items_.size() - 2].get(); }

    const UIColorPtr& barTintColor() const { return barTint_; }
    void setBarTintColor(UIColorPtr color);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent);
    const TextAttributes& titleTextAttributes() const { return titleAttributes_; }
    void setTitleTextAttributes(TextAttributes attributes);
    double topExtension() const { return topExtension_; }
    void setTopExtension(double points);

    void setBackAction(std::function<void()> action) { backAction_ = std::move(action); }

    // What is shown (tests and the driver find these by label too).
    UIButton* backButton() const { return backButton_.get(); }
    UILabel* titleLabel() const { return titleLabel_.get(); }
    // The title text shown, or the back button's; empty when none.
    std::string backButtonTitle() const;
    UIView* viewForItem(const UIBarButtonItem* item) const;

    CGSize sizeThatFits(CGSize size) const override { return {size.width, kHeight}; }
    CGSize intrinsicContentSize() const override { return {UIViewNoIntrinsicMetric, kHeight}; }
    void layoutSubviews() override;
    void didMoveToWindow() override;
    void tintColorDidChange() override;

private:
    class Background;
    void rebuild();
    void listen();
    std::shared_ptr<UIView> makeButton(const UIBarButtonItemPtr& item);

    std::vector<UINavigationItemPtr> items_;
    std::shared_ptr<Background> background_;
    std::shared_ptr<UIButton> backButton_;
    std::shared_ptr<UILabel> titleLabel_;
    UIViewPtr titleView_;
    std::vector<std::pair<UIBarButtonItemPtr, UIViewPtr>> left_, right_;
    UIColorPtr barTint_;
    bool translucent_ = true;
    TextAttributes titleAttributes_;
    double topExtension_ = 0;
    std::function<void()> backAction_;
    std::string backTitle_;
};

}  // namespace ui
