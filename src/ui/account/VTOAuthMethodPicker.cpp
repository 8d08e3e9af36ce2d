/*
 * A view for choosing a sign-in method: a caption at the top, a centred row of three type buttons,
 * and a skip button at the bottom spanning that row. Taps go to optional block members; an unset
 * block makes the tap do nothing. Spacing and intrinsic height come from one table chosen by
 * device idiom and screen height. Constraints are built once in the constructor, and a flag stops
 * updateConstraints from adding them again.
 */
#include "ui/account/VTOAuthMethodPicker.h"

#include "foundation/Bundle.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/host/Screen.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"

namespace vantuo {

namespace {

// captionTop and skipBottom are distances from the view's edges, gap separates the icons, and
// height is the intrinsic height.
struct Metrics {
    double captionTop, skipBottom, gap, height;
};

Metrics metrics() {
    // Pad is checked first, so the 4-inch test applies only to other idioms.
    if (ui::Screen::main().idiom() == ui::UIUserInterfaceIdiom::Pad) return {20, 30, 60, 222};
    if (VTOAuthMethodPicker::has4InchScreen()) return {15, 15, 40, 193};
    return {7, 10, 40, 164};
}

}  // namespace

std::shared_ptr<VTOAuthMethodPicker> VTOAuthMethodPicker::initWithTitle(const std::string& title) {
    return ui::UIView::make<VTOAuthMethodPicker>(title);
}

VTOAuthMethodPicker::VTOAuthMethodPicker(const std::string& title) {
    setOpaque(true);
    setClipsToBounds(true);
    setBackgroundColor(vto_viewBackgroundColor());

    auto caption = ui::UIView::make<ui::UILabel>();
    if (auto font = vto_bodyTextFont()) caption->setFont(font);
    caption->setTextColor(vto_bodyTextColor());
    // Zero lines with word wrapping lets long titles take as many lines as they need.
    caption->setNumberOfLines(0);
    caption->setTextAlignment(ui::NSTextAlignment::Center);
    caption->setLineBreakMode(ui::NSLineBreakMode::ByWordWrapping);
    caption->setText(title);

    auto skip = ui::UIButton::buttonWithType(ui::UIButtonType::System);
    skip->setBackgroundColor(vto_highlightTextColor());
    skip->setTintColor(ui::UIColor::whiteColor());
    skip->setTitleColor(ui::UIColor::whiteColor(), ui::UIControlStateNormal);
    if (auto font = vto_bodyTextFont()) skip->titleLabel().setFont(font);
    skip->setTitle(ns::localized("vto_btn_signup_noRegistration"), ui::UIControlStateNormal);
    // Each target captures the raw pointer, which the lambda calls on touch-up.
    skip->addTarget(
        this, [this](ui::UIControl& sender, ui::UIEvent*) { buttonSkip(sender); }, ui::UIControlEventTouchUpInside);

    auto facebook = ui::UIView::make<VTOAuthTypeButton>(VTOAuthTypeFacebook);
    facebook->addTarget(
        this, [this](ui::UIControl& sender, ui::UIEvent*) { buttonFacebookTapped(sender); },
        ui::UIControlEventTouchUpInside);
    auto googlePlus = ui::UIView::make<VTOAuthTypeButton>(VTOAuthTypeGooglePlus);
    googlePlus->addTarget(
        this, [this](ui::UIControl& sender, ui::UIEvent*) { buttonGooglePlusTapped(sender); },
        ui::UIControlEventTouchUpInside);
    auto vantuo = ui::UIView::make<VTOAuthTypeButton>(VTOAuthTypeVantuo);
    vantuo->addTarget(
        this, [this](ui::UIControl& sender, ui::UIEvent*) { buttonVantuoTapped(sender); },
        ui::UIControlEventTouchUpInside);

    // Subviews are added before makeConstraints, because the constraints refer to this view as a
    // common ancestor.
    for (const auto& view : std::initializer_list<ui::UIViewPtr>{caption, skip, facebook, googlePlus, vantuo})
        addSubview(view);
    pickerTitleLabel_ = caption;
    buttonSkip_ = skip;
    buttonFacebook_ = facebook;
    buttonGooglePlus_ = googlePlus;
    buttonVantuo_ = vantuo;
    // Set before building, so a later updateConstraints pass does not add a second set.
    constraintsInstalled_ = true;
    makeConstraints();
}

void VTOAuthMethodPicker::updateConstraints() {
    if (!constraintsInstalled_) {
        constraintsInstalled_ = true;
        makeConstraints();
    }
    ui::UIView::updateConstraints();
}

void VTOAuthMethodPicker::makeConstraints() {
    const Metrics m = metrics();
    auto caption = pickerTitleLabel();
    auto skip = buttonSkip();
    auto facebook = buttonFacebook();
    auto googlePlus = buttonGooglePlus();
    auto vantuo = buttonVantuo();
    // All three type buttons share one vertical centre, 10 points above the view's middle.
    for (const auto& button : {facebook, googlePlus, vantuo}) {
        ui::makeConstraints(*button, [&](ui::ConstraintMaker& make) { make.centerY().equalTo(*this).offset(-10); });
    }
    ui::makeConstraints(*caption, [&](ui::ConstraintMaker& make) {
        make.centerX().equalTo(*this);
        make.top().equalTo(*this).offset(m.captionTop);
        make.leading().greaterThanOrEqualTo(*this).offset(20);
        make.trailing().lessThanOrEqualTo(*this).offset(-20);
    });
    // The middle button is centred; the outer two hang off its sides by gap (40 points outside
    // iPad).
    ui::makeConstraints(*googlePlus, [&](ui::ConstraintMaker& make) { make.centerX().equalTo(*this); });
    ui::makeConstraints(*facebook, [&](ui::ConstraintMaker& make) {
        make.trailing().equalTo(googlePlus->leadingAnchor()).offset(-m.gap);
    });
    ui::makeConstraints(*vantuo, [&](ui::ConstraintMaker& make) {
        make.leading().equalTo(googlePlus->trailingAnchor()).offset(m.gap);
    });
    // Spanning the row of icons centres the skip button as well as the row
    // allows: a centre of its own would fight the span when the outer
    // captions differ in width.
    ui::makeConstraints(*skip, [&](ui::ConstraintMaker& make) {
        make.leading().equalTo(facebook->leadingAnchor());
        make.trailing().equalTo(vantuo->trailingAnchor());
        make.bottom().equalTo(*this).offset(-m.skipBottom);
    });
}

// Each button is null-checked before use.
void VTOAuthMethodPicker::setButtonsEnabled(bool enabled) {
    if (auto b = buttonFacebook()) b->setEnabled(enabled);
    if (auto b = buttonGooglePlus()) b->setEnabled(enabled);
    if (auto b = buttonVantuo()) b->setEnabled(enabled);
    if (auto b = buttonSkip()) b->setEnabled(enabled);
}

void VTOAuthMethodPicker::buttonFacebookTapped(ui::UIControl& sender) {
    // Calls a copy, so the block can replace its member while it runs.
    if (auto block = facebookBlock_) block(sender);
}
void VTOAuthMethodPicker::buttonGooglePlusTapped(ui::UIControl& sender) {
    if (auto block = googlePlusBlock_) block(sender);
}
void VTOAuthMethodPicker::buttonVantuoTapped(ui::UIControl& sender) {
    if (auto block = vantuoBlock_) block(sender);
}
void VTOAuthMethodPicker::buttonSkip(ui::UIControl& sender) {
    if (auto block = skipBlock_) block(sender);
}

// Exact comparison with the main screen's height in points.
bool VTOAuthMethodPicker::has4InchScreen() { return ui::Screen::main().bounds().height() == 568; }

// Width is left to the layout; height follows the same metrics table as the constraints.
ui::CGSize VTOAuthMethodPicker::intrinsicContentSize() const { return {ui::UIViewNoIntrinsicMetric, metrics().height}; }

}  // namespace vantuo
