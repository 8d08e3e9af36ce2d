#pragma once

#include <memory>

#include "ui/controls/UIButton.h"
#include "ui/core/NSLayoutConstraint.h"
#include "ui/core/UIView.h"

namespace vantuo {

// Shows a content view cut to a small height, with a more / less button at
// the bottom right that expands the view to the whole content (plus 10
// points) and collapses it again over 0.5 s. The button hides when there is
// nothing to expand or collapse. Laid out with constraints: the content's
// left, right and top follow the view; its height is its own.
class VTOMoreView : public ui::UIView {
public:
    static constexpr double kExpandedExtra = 10;
    static constexpr double kToggleDuration = 0.5;

    static std::shared_ptr<VTOMoreView> moreViewWithSmallHeight(double smallHeight,
                                                               const std::shared_ptr<ui::UIView>& contentView);
    static bool requiresConstraintBasedLayout() { return true; }

    std::string className() const override { return "VTOMoreView"; }

    ui::UIView* contentView() const { return contentView_.lock().get(); }
    ui::UIButton* moreLessButton() const { return moreLessButton_.lock().get(); }
    double smallHeight() const { return smallHeight_; }

    bool lessShouldBeHiddenForHeight(double height) const;
    bool moreShouldBeHiddenForHeight(double height) const;

    // Flips the button and animates the height (the button's action).
    void toggle();

    void layoutSubviews() override;

    VTOMoreView() = default;

protected:
    void boundsSizeDidChange(ui::CGSize oldSize) override;

private:
    void initWithSmallHeight(double smallHeight, const std::shared_ptr<ui::UIView>& contentView);
    void updateButtonVisibility();

    std::weak_ptr<ui::UIView> contentView_;
    std::weak_ptr<ui::UIButton> moreLessButton_;
    double smallHeight_ = 0;
    ui::NSLayoutConstraintPtr heightConstraint_;
};

}  // namespace vantuo
