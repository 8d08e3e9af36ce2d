/*
 * Builds the expandable view: content pinned to the top, a more / less button at the bottom right,
 * and a height constraint made on the first tap. The button's selected state is the expanded
 * state. toggle flips it and animates the height, and every layout or size change re-decides
 * whether the button shows.
 */
#include "ui/kit/VTOMoreView.h"

#include "foundation/Bundle.h"
#include "ui/animation/UIViewAnimation.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"

namespace vantuo {

std::shared_ptr<VTOMoreView> VTOMoreView::moreViewWithSmallHeight(double smallHeight,
                                                                  const std::shared_ptr<ui::UIView>& contentView) {
    auto view = ui::UIView::make<VTOMoreView>();
    // Set-up runs once make has returned, because the button's action needs shared_from_this,
    // which a constructor cannot use.
    view->initWithSmallHeight(smallHeight, contentView);
    return view;
}

void VTOMoreView::initWithSmallHeight(double smallHeight, const std::shared_ptr<ui::UIView>& contentView) {
    setBackgroundColor(vto_viewBackgroundColor());
    setOpaque(true);
    setClipsToBounds(true);
    setTranslatesAutoresizingMaskIntoConstraints(false);
    smallHeight_ = smallHeight;

    if (contentView) {
        contentView_ = contentView;
        contentView->setTranslatesAutoresizingMaskIntoConstraints(false);
        addSubview(contentView);
        ui::NSLayoutConstraint::activateConstraints({
            contentView->leftAnchor().constraintEqualToAnchor(leftAnchor()),
            contentView->rightAnchor().constraintEqualToAnchor(rightAnchor()),
            contentView->topAnchor().constraintEqualToAnchor(topAnchor()),
        });
    }

    auto button = ui::UIButton::buttonWithType(ui::UIButtonType::Custom);
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    const std::string more = ns::localized("vto_label_more");
    const std::string less = ns::localized("vto_label_less");
    // Selected means expanded, so both selected states, highlighted or not, read less and the
    // others read more.
    button->setTitle(more, ui::UIControlStateNormal);
    button->setTitle(more, ui::UIControlStateHighlighted);
    button->setTitle(less, ui::UIControlStateSelected);
    button->setTitle(less, ui::UIControlStateSelected | ui::UIControlStateHighlighted);
    if (auto font = vto_bodyTextFont()) button->titleLabel().setFont(font);
    button->setTitleColor(vto_highlightTextColor(), ui::UIControlStateNormal);
    button->setAccessibilityIdentifier("moreLessButton");
    // The view owns the button, so the button's action holds the view weakly to avoid a cycle.
    std::weak_ptr<VTOMoreView> weak = std::static_pointer_cast<VTOMoreView>(shared_from_this());
    button->addTarget(
        [weak](ui::UIControl&, ui::UIEvent*) {
            if (auto self = weak.lock()) self->toggle();
        },
        ui::UIControlEventTouchUpInside);
    addSubview(button);
    moreLessButton_ = button;
    ui::NSLayoutConstraint::activateConstraints({
        button->trailingAnchor().constraintEqualToAnchor(trailingAnchor()),
        button->bottomAnchor().constraintEqualToAnchor(bottomAnchor()),
    });
    updateButtonVisibility();
}

bool VTOMoreView::lessShouldBeHiddenForHeight(double height) const { return height <= smallHeight_; }

// More hides once the view is taller than its small height, or when the content is shorter than
// the view. For example, a small height of 100 with content 80 hides it, and content 300 shows it.
// Without a content view it shows.
bool VTOMoreView::moreShouldBeHiddenForHeight(double height) const {
    if (height > smallHeight_) return true;
    auto* content = contentView();
    return content && content->bounds().height() < height;
}

void VTOMoreView::updateButtonVisibility() {
    auto* button = moreLessButton();
    if (!button) return;
    const double height = bounds().height();
    const bool hidden = button->isSelected() ? lessShouldBeHiddenForHeight(height) : moreShouldBeHiddenForHeight(height);
    // The hidden flag is set only on a change, since this runs on every layout pass.
    if (button->isHidden() != hidden) button->setHidden(hidden);
}

void VTOMoreView::toggle() {
    auto* button = moreLessButton();
    if (!button) return;
    button->setSelected(!button->isSelected());
    auto* content = contentView();
    // Expanding aims at the content height plus the extra, so content 300 gives 310. Collapsing,
    // or expanding with no content, returns to the small height.
    const double target =
        button->isSelected() && content ? content->bounds().height() + kExpandedExtra : smallHeight_;
    // The constraint is made on the first tap; until then the view's height comes from its other
    // constraints.
    if (!heightConstraint_) {
        heightConstraint_ = heightAnchor().constraintEqualToConstant(target);
        heightConstraint_->setActive(true);
    } else {
        heightConstraint_->setConstant(target);
    }
    // Laying out the superview inside the animation moves its other subviews along with the
    // height. A view without a superview lays out only itself.
    ui::UIView* container = superview() ? superview() : this;
    ui::animateWithDuration(kToggleDuration, [container] { container->layoutIfNeeded(); });
}

void VTOMoreView::layoutSubviews() {
    ui::UIView::layoutSubviews();
    updateButtonVisibility();
}

void VTOMoreView::boundsSizeDidChange(ui::CGSize oldSize) {
    ui::UIView::boundsSizeDidChange(oldSize);
    updateButtonVisibility();
}

}  // namespace vantuo
