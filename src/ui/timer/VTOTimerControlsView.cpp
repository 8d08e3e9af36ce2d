#include "ui/timer/VTOTimerControlsView.h"

#include "ui/core/ConstraintMaker.h"
#include "ui/host/Screen.h"
#include "ui/kit/UIFont+Radio.h"

namespace vantuo {

std::shared_ptr<VTOUserButton> VTOUserButton::button() { return ui::UIView::make<VTOUserButton>(); }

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
    ui::makeConstraints(*image, [&](ui::ConstraintMaker& make) {
        make.leading().top().equalTo(*this).offset(8);
        make.bottom().equalTo(*this).offset(-8);
        make.height().equalTo(image->widthAnchor());
    });
    ui::makeConstraints(*top, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(*this).offset(8);
        make.leading().equalTo(image->trailingAnchor()).offset(8);
        make.trailing().equalTo(*this).offset(-8);
    });
    ui::makeConstraints(*bottom, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(top->bottomAnchor()).offset(-1);
        make.leading().trailing().equalTo(*top);
    });
    imageView_ = image;
    topLabel_ = top;
    bottomLabel_ = bottom;
    setActive(false);
}

void VTOUserButton::setIcon(ui::UIImagePtr icon) {
    icon_ = std::move(icon);
    if (auto v = imageView_.lock()) v->setImage(icon_);
}

void VTOUserButton::setTopText(std::string text) {
    topText_ = std::move(text);
    if (auto l = topLabel_.lock()) l->setText(topText_);
}

void VTOUserButton::setBottomText(std::string text) {
    bottomText_ = std::move(text);
    if (auto l = bottomLabel_.lock()) l->setText(bottomText_);
}

void VTOUserButton::setActive(bool active) {
    active_ = active;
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
    ui::makeConstraints(*timer, [&](ui::ConstraintMaker& make) {
        make.top().leading().bottom().equalTo(*this);
        make.width().equalTo(*this).multipliedBy(0.5).offset(-0.5);
    });
    auto alarm = VTOUserButton::button();
    alarm->setIcon(ui::UIImage::imageNamed("alarm-neg"));
    addSubview(alarm);
    ui::makeConstraints(*alarm, [&](ui::ConstraintMaker& make) {
        make.top().trailing().bottom().equalTo(*this);
        make.width().equalTo(*this).multipliedBy(0.5).offset(-0.5);
    });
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

ui::CGSize VTOTimerControlsView::intrinsicContentSize() const {
    return {ui::UIViewNoIntrinsicMetric, ui::Screen::main().idiom() == ui::UIUserInterfaceIdiom::Pad ? 50.0 : 44.0};
}

VTOUserButton& VTOTimerControlsView::timerButton() const { return *timerButton_.lock(); }

VTOUserButton& VTOTimerControlsView::alarmButton() const { return *alarmButton_.lock(); }

}  // namespace vantuo
