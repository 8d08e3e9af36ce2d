/*
 * A full-size dimming overlay with a centred rounded box holding a spinner and an optional label;
 * it swallows every touch beneath it. showHUDAddedTo returns a HUD already showing on the view or
 * adds a new one. hideHUDForView marks the HUD as hiding so HUDForView skips it while it fades out
 * and is removed.
 */
#include "ui/ProgressHUD.h"

#include <algorithm>

#include "ui/animation/UIViewAnimation.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIFont.h"

namespace ui {

ProgressHUD::ProgressHUD() {
    setBackgroundColor(UIColor::colorWithWhite(0, 0.3));
    // Autoresizing lets the overlay follow its superview's size after showHUDAddedTo sets the
    // first frame.
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);

    box_ = UIView::make<UIView>();
    box_->setBackgroundColor(UIColor::colorWithWhite(0.1, 0.85));
    box_->layer().setCornerRadius(10);
    addSubview(box_);

    spinner_ = UIView::make<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::WhiteLarge);
    box_->addSubview(spinner_);

    label_ = UIView::make<UILabel>();
    label_->setFont(UIFont::boldSystemFontOfSize(15));
    label_->setTextColor(UIColor::whiteColor());
    label_->setTextAlignment(NSTextAlignment::Center);
    label_->setNumberOfLines(2);
    box_->addSubview(label_);
}

void ProgressHUD::setLabelText(std::string text) {
    label_->setText(std::move(text));
    setNeedsLayout();
}

void ProgressHUD::layoutSubviews() {
    UIView::layoutSubviews();
    const CGRect b = bounds();
    const CGSize spin = spinner_->intrinsicContentSize();
    double width = kBoxSide, height = kBoxSide;
    CGSize text{0, 0};
    if (!label_->text().empty()) {
        // The text width is capped at the view width minus 40, at most 260, then less 24 of
        // padding. A 375-wide view gives min(335, 260) = 260, so 236 when kBoxSide is no larger.
        const double maxWidth = std::max(kBoxSide, std::min(b.width() - 40, 260.0)) - 24;
        text = label_->sizeThatFits({maxWidth, 1e6});
        width = std::max(kBoxSide, std::min(text.width, maxWidth) + 24);
        // Height is 24 above the spinner, 12 between spinner and text, and 20 below the text.
        height = 24 + spin.height + 12 + text.height + 20;
    }
    box_->setFrame({b.midX() - width / 2, b.midY() - height / 2, width, height});
    // Without text, the spinner is centred vertically in the square box.
    const double spinTop = label_->text().empty() ? (height - spin.height) / 2 : 24;
    spinner_->setFrame({(width - spin.width) / 2, spinTop, spin.width, spin.height});
    label_->setFrame({12, spinTop + spin.height + 12, width - 24, text.height});
    label_->setHidden(label_->text().empty());
}

UIView* ProgressHUD::hitTest(CGPoint point, UIEvent* event) {
    // The overlay takes every touch inside it, so nothing under it acts.
    if (isHidden() || !pointInside(point, event)) return nullptr;
    return this;
}

std::shared_ptr<ProgressHUD> ProgressHUD::showHUDAddedTo(UIView& view, bool animated) {
    // A visible HUD is returned as it is, so repeated calls do not stack overlays.
    if (auto hud = HUDForView(view)) return hud;
    auto hud = UIView::make<ProgressHUD>();
    hud->setFrame(view.bounds());
    view.addSubview(hud);
    hud->spinner_->startAnimating();
    if (animated) {
        hud->setAlpha(0);
        animateWithDuration(kFadeDuration, [hud] { hud->setAlpha(1); });
    }
    return hud;
}

bool ProgressHUD::hideHUDForView(UIView& view, bool animated) {
    auto hud = HUDForView(view);
    if (!hud) return false;
    // hiding_ is set first, so a show during the fade adds a new HUD instead of returning this
    // one.
    hud->hiding_ = true;
    auto finish = [hud](bool) {
        hud->spinner_->stopAnimating();
        hud->removeFromSuperview();
    };
    // Returns true as soon as a HUD is found, before an animated fade has finished.
    if (animated) animateWithDuration(kFadeDuration, [hud] { hud->setAlpha(0); }, finish);
    else finish(true);
    return true;
}

std::shared_ptr<ProgressHUD> ProgressHUD::HUDForView(const UIView& view) {
    // The scan runs from the front-most subview backwards, so the newest HUD that is not hiding
    // wins.
    for (auto it = view.subviews().rbegin(); it != view.subviews().rend(); ++it)
        if (auto h = std::dynamic_pointer_cast<ProgressHUD>(*it); h && !h->hiding_) return h;
    return nullptr;
}

}  // namespace ui
