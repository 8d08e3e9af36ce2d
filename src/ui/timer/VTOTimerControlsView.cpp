/*
 * Builds the two-part timer bar. Each half is a VTOUserButton: a control that draws an icon and
 * two text lines, lays them out itself and dims them while inactive. The bar places two of these
 * side by side. The bar's owner changes texts and flags through the header's accessors, which
 * forward to the buttons; each setter pushes its value into the subview and, for texts, asks for a
 * new layout. Taps leave through two subjects, one per half, fed by touch-up-inside handlers set
 * up in the bar's constructor.
 */
#include "ui/timer/VTOTimerControlsView.h"

#include <algorithm>

#include "ui/host/Screen.h"
#include "ui/kit/UIFont+Radio.h"

namespace vantuo {

std::shared_ptr<VTOUserButton> VTOUserButton::button() { return ui::UIView::make<VTOUserButton>(); }

// The parts are kept only through weak pointers while the view hierarchy holds them, so every
// later use locks first and does nothing if the part is gone.
VTOUserButton::VTOUserButton() : ui::UIControl(ui::CGRectZero) {
    setBackgroundColor(ui::UIColor::blackColor());
    auto image = ui::UIView::make<ui::UIImageView>();
    image->setContentMode(ui::UIViewContentMode::ScaleAspectFit);
    auto top = ui::UIView::make<ui::UILabel>();
    if (auto font = vto_bodyTextFont()) top->setFont(font);
    top->setTextColor(ui::UIColor::whiteColor());
    auto bottom = ui::UIView::make<ui::UILabel>();
    if (auto font = vto_smallTextFont()) bottom->setFont(font);
    bottom->setTextColor(ui::UIColor::whiteColor());
    for (const ui::UIViewPtr& v : {ui::UIViewPtr(top), ui::UIViewPtr(bottom), ui::UIViewPtr(image)}) {
        // The button takes the touches of its parts.
        v->setUserInteractionEnabled(false);
        addSubview(v);
    }
    imageView_ = image;
    topLabel_ = top;
    bottomLabel_ = bottom;
    // Every button starts dimmed until its owner marks it active.
    setActive(false);
}

void VTOUserButton::layoutSubviews() {
    ui::UIControl::layoutSubviews();
    const ui::CGRect b = bounds();
    // A square icon as high as the button less the insets, the two lines
    // after it, overlapping by a point.
    const double side = std::max(0.0, b.height() - 16);
    if (auto v = imageView_.lock()) v->setFrame({8, 8, side, side});
    const double x = 8 + side + 8;
    const double width = std::max(0.0, b.width() - x - 8);
    auto top = topLabel_.lock();
    auto bottom = bottomLabel_.lock();
    if (!top || !bottom) return;
    // The 1000-point height is only a bound large enough for any line.
    const double topHeight = top->sizeThatFits({width, 1000}).height;
    // An empty second line ("Timer" alone) takes no room, so the first one
    // stands level with the icon instead of above its middle.
    const double bottomHeight = bottomText_.empty() ? 0 : bottom->sizeThatFits({width, 1000}).height;
    const double block = bottomHeight > 0 ? topHeight - 1 + bottomHeight : topHeight;
    // With a 44-point-high button the icon is 28 points square at (8, 8) and the text starts at x
    // = 44; a 20-point first line over a 15-point second gives a 34-point block at y = 5, centred
    // on the icon's middle; with no second line the block is 20 points at y = 12.
    const double y = 8 + (side - block) / 2;
    top->setFrame({x, y, width, topHeight});
    bottom->setFrame({x, y + topHeight - 1, width, bottomHeight});
}

void VTOUserButton::setIcon(ui::UIImagePtr icon) {
    icon_ = std::move(icon);
    if (auto v = imageView_.lock()) v->setImage(icon_);
}

void VTOUserButton::setTopText(std::string text) {
    topText_ = std::move(text);
    if (auto l = topLabel_.lock()) l->setText(topText_);
    // A new text changes the line heights, so the frames are worked out again.
    setNeedsLayout();
}

void VTOUserButton::setBottomText(std::string text) {
    bottomText_ = std::move(text);
    if (auto l = bottomLabel_.lock()) l->setText(bottomText_);
    setNeedsLayout();
}

void VTOUserButton::setActive(bool active) {
    active_ = active;
    // Only the parts fade; the black background stays opaque.
    const double alpha = active ? 1.0 : 0.5;
    if (auto v = imageView_.lock()) v->setAlpha(alpha);
    if (auto l = topLabel_.lock()) l->setAlpha(alpha);
    if (auto l = bottomLabel_.lock()) l->setAlpha(alpha);
}

std::shared_ptr<VTOTimerControlsView> VTOTimerControlsView::controlsView() {
    return ui::UIView::make<VTOTimerControlsView>();
}

VTOTimerControlsView::VTOTimerControlsView() {
    setBackgroundColor(ui::UIColor::darkGrayColor());
    auto timer = VTOUserButton::button();
    timer->setIcon(ui::UIImage::imageNamed("timer"));
    addSubview(timer);
    auto alarm = VTOUserButton::button();
    alarm->setIcon(ui::UIImage::imageNamed("alarm-neg"));
    addSubview(alarm);
    // The handlers capture the subjects by value rather than the view.
    auto timerTaps = timerTapSignal_;
    timer->addTarget(
        this, [timerTaps](ui::UIControl&, ui::UIEvent*) { timerTaps.sendNext(rx::Unit{}); },
        ui::UIControlEventTouchUpInside);
    auto alarmTaps = alarmTapSignal_;
    alarm->addTarget(
        this, [alarmTaps](ui::UIControl&, ui::UIEvent*) { alarmTaps.sendNext(rx::Unit{}); },
        ui::UIControlEventTouchUpInside);
    timerButton_ = timer;
    alarmButton_ = alarm;
}

void VTOTimerControlsView::layoutSubviews() {
    ui::UIView::layoutSubviews();
    const ui::CGRect b = bounds();
    // A one-point gap in the middle shows the background as a divider.
    const double half = std::max(0.0, b.width() / 2 - 0.5);
    if (auto t = timerButton_.lock()) t->setFrame({0, 0, half, b.height()});
    if (auto a = alarmButton_.lock()) a->setFrame({b.width() - half, 0, half, b.height()});
}

ui::CGSize VTOTimerControlsView::intrinsicContentSize() const {
    // No intrinsic width, so the width comes only from the constraints the owner sets.
    return {ui::UIViewNoIntrinsicMetric, ui::Screen::main().idiom() == ui::UIUserInterfaceIdiom::Pad ? 50.0 : 44.0};
}

// The button must still be in the hierarchy: the weak pointer is locked and dereferenced as it is.
VTOUserButton& VTOTimerControlsView::timerButton() const { return *timerButton_.lock(); }

VTOUserButton& VTOTimerControlsView::alarmButton() const { return *alarmButton_.lock(); }

}  // namespace vantuo
