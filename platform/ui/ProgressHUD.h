#pragma once

#include <memory>
#include <string>

#include "ui/controls/UIActivityIndicatorView.h"
#include "ui/core/UILabel.h"
#include "ui/core/UIView.h"

namespace ui {

// The progress overlay shown over a view while a long task runs: the view
// dimmed behind it, a dark rounded box in the middle with a spinner and an
// optional line of text. It covers its view's bounds and swallows touches
// (nothing under it can be tapped). At most one per view: showing it again
// returns the one there.
class ProgressHUD : public UIView {
public:
    static constexpr double kFadeDuration = 0.2;
    static constexpr double kBoxSide = 100;

    // Adds an overlay to `view` (or returns the one it has) and starts its
    // spinner; animated, it fades in.
    static std::shared_ptr<ProgressHUD> showHUDAddedTo(UIView& view, bool animated);
    // Takes the overlay off `view` (animated: after fading out). False when
    // the view had none.
    static bool hideHUDForView(UIView& view, bool animated);
    // The overlay on `view`, or null (also while one fades out).
    static std::shared_ptr<ProgressHUD> HUDForView(const UIView& view);

    ProgressHUD();
    std::string className() const override { return "ProgressHUD"; }

    const std::string& labelText() const { return label_->text(); }
    void setLabelText(std::string text);

    UIActivityIndicatorView& spinner() const { return *spinner_; }
    UILabel& label() const { return *label_; }
    UIView& box() const { return *box_; }

    void layoutSubviews() override;
    UIView* hitTest(CGPoint point, UIEvent* event) override;

private:
    std::shared_ptr<UIView> box_;
    std::shared_ptr<UIActivityIndicatorView> spinner_;
    std::shared_ptr<UILabel> label_;
    bool hiding_ = false;
};

}  // namespace ui
