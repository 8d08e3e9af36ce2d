/*
 * Gives a message banner its tinted, translucent background from a full-size toolbar that is made
 * lazily, takes no touches and follows the view's size, so reading or setting the tint always acts
 * on that toolbar.
 */
#include "ui/kit/MessageBannerBlurView.h"

namespace vantuo {

const std::shared_ptr<ui::UIToolbar>& MessageBannerBlurView::toolbar() {
    if (!toolbar_) {
        toolbar_ = ui::UIView::make<ui::UIToolbar>(bounds());
        toolbar_->setUserInteractionEnabled(false);
        toolbar_->setAutoresizingMask(ui::UIViewAutoresizingFlexibleWidth | ui::UIViewAutoresizingFlexibleHeight);
        addSubview(toolbar_);
    }
    return toolbar_;
}

ui::UIColorPtr MessageBannerBlurView::blurTintColor() { return toolbar()->barTintColor(); }

void MessageBannerBlurView::setBlurTintColor(ui::UIColorPtr color) { toolbar()->setBarTintColor(std::move(color)); }

}  // namespace vantuo
