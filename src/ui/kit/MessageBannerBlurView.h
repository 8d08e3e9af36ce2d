#pragma once

#include <memory>

#include "ui/controls/UIBarButtonItem.h"
#include "ui/core/UIView.h"

namespace vantuo {

// The translucent background of a message banner: a toolbar that fills the
// view (made on first use, taking no touches, following the view's size)
// gives the blur, tinted with a colour.
class MessageBannerBlurView : public ui::UIView {
public:
    MessageBannerBlurView() = default;
    explicit MessageBannerBlurView(const ui::CGRect& frame) : ui::UIView(frame) {}
    std::string className() const override { return "MessageBannerBlurView"; }

    // Made with the view's bounds at the first call.
    const std::shared_ptr<ui::UIToolbar>& toolbar();
    void setToolbar(std::shared_ptr<ui::UIToolbar> toolbar) { toolbar_ = std::move(toolbar); }

    // The toolbar's bar tint (reading it makes the toolbar).
    ui::UIColorPtr blurTintColor();
    void setBlurTintColor(ui::UIColorPtr color);

private:
    std::shared_ptr<ui::UIToolbar> toolbar_;
};

}  // namespace vantuo
