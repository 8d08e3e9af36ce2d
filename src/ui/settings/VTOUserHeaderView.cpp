/*
 * Builds the header strip of the settings screen: a round avatar, a two-line name to its right
 * and, for the first four modes, one small button whose image pair is picked by indexing the mode
 * into a table. The avatar is loaded through setUserLogoUrl. When a loaded image yields a
 * background, the strip takes that colour, and the name's colour follows its brightness. Button
 * taps go into the taps_ subject, and both tap-signal getters build their signals from it, so the
 * mode alone decides which getter hands them out. The drawn layer adds a vignette centred on the
 * avatar's frame.
 */
#include "ui/settings/VTOUserHeaderView.h"

#include <algorithm>
#include <cmath>

#include "ui/core/ConstraintMaker.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"
#include "ui/kit/UIImageView+Radio.h"
#include "ui/kit/VTOHeaderBackground.h"

namespace vantuo {

// setUserLogoUrl takes shared_from_this, so it runs here after make has returned the shared
// pointer rather than in the constructor. With no URL, the placeholder image is set.
std::shared_ptr<VTOUserHeaderView> VTOUserHeaderView::initWithMode(VTOUserHeaderMode mode) {
    auto view = ui::UIView::make<VTOUserHeaderView>(mode);
    view->setUserLogoUrl(std::nullopt);
    return view;
}

// The dark grey background stays until an avatar image gives a colour through
// applyColorsFromImage.
VTOUserHeaderView::VTOUserHeaderView(VTOUserHeaderMode mode) : mode_(mode) {
    setTranslatesAutoresizingMaskIntoConstraints(false);
    setBackgroundColor(ui::UIColor::darkGrayColor());

    logo_ = ui::UIView::make<VTORemoteImageView>();
    logo_->setContentMode(ui::UIViewContentMode::ScaleAspectFill);
    // Half of the 80-point side gives a 40-point radius, and with masking on, the square image
    // view shows as a circle.
    logo_->layer().setCornerRadius(kAvatarSize / 2);
    logo_->layer().setBorderWidth(0);
    logo_->layer().setMasksToBounds(true);
    addSubview(logo_);

    textColor_ = vto_boxTextColor();
    name_ = ui::UIView::make<ui::UILabel>();
    if (auto font = vto_headerTextFont()) name_->setFont(font);
    name_->setLineBreakMode(ui::NSLineBreakMode::ByWordWrapping);
    name_->setNumberOfLines(2);
    name_->setTextAlignment(ui::NSTextAlignment::Left);
    name_->setTextColor(textColor_);
    addSubview(name_);

    const char* images[][2] = {{"ButtonCogwheelDark", "ButtonCogwheelLight"},
                               {"ButtonCameraDark", "ButtonCameraLight"},
                               {"ButtonFacebookSmallRounded", "ButtonFacebookSmallRounded"},
                               {"ButtonGooglePlusSmallRounded", "ButtonGooglePlusSmallRounded"}};
    // Modes 0 to 3 index the four rows of images. Column 0 is the normal image and column 1 the
    // highlighted one. Mode None (4) gets no button, and button_ stays null.
    if (mode_ <= VTOUserHeaderModeGoogle) {
        button_ = ui::UIButton::buttonWithType(ui::UIButtonType::Custom);
        button_->setImage(ui::UIImage::imageNamed(images[mode_][0]), ui::UIControlStateNormal);
        button_->setImage(ui::UIImage::imageNamed(images[mode_][1]), ui::UIControlStateHighlighted);
        addSubview(button_);
        // The handler captures a copy of taps_ rather than this.
        auto taps = taps_;
        button_->addTarget([taps](ui::UIControl&, ui::UIEvent*) { taps.sendNext(rx::Unit()); },
                           ui::UIControlEventTouchUpInside);
    }
    makeConstraints();
}

std::optional<rx::Signal<rx::Unit>> VTOUserHeaderView::editButtonTapSignal() const {
    // Only the cogwheel mode hands out taps here, because the same subject carries the camera and
    // badge taps in the other modes.
    if (mode_ != VTOUserHeaderModeCogwheel) return std::nullopt;
    return rx::Signal<rx::Unit>(taps_);
}

std::optional<rx::Signal<rx::Unit>> VTOUserHeaderView::changePictureButtonTapSignal() const {
    // Mode None gives an empty signal instead of nothing, so callers in that mode can still
    // subscribe. Mode 0 falls through to nullopt.
    if (mode_ == VTOUserHeaderModeNone) return rx::Signal<rx::Unit>::empty();
    if (mode_ < VTOUserHeaderModeCamera || mode_ > VTOUserHeaderModeGoogle) return std::nullopt;
    return rx::Signal<rx::Unit>(taps_);
}

void VTOUserHeaderView::makeConstraints() {
    ui::UIView& self = *this;
    ui::makeConstraints(*logo_, [&](ui::ConstraintMaker& make) {
        // The avatar starts 12 points below the top of the visible part, which begins kTopBleed
        // (600) points down the view.
        make.top().equalTo(self).offset(kTopBleed + 12);
        make.leading().equalTo(self).offset(12);
        make.width().height().equalTo(kAvatarSize);
    });
    ui::makeConstraints(*name_, [&](ui::ConstraintMaker& make) {
        make.centerY().equalTo(*logo_);
        make.leading().equalTo(logo_->trailingAnchor()).offset(12);
        make.trailing().equalTo(self).offset(-12);
    });
    // In mode None there is no button to place.
    if (!button_) return;
    if (mode_ == VTOUserHeaderModeCogwheel) {
        ui::makeConstraints(*button_, [&](ui::ConstraintMaker& make) {
            make.top().equalTo(self).offset(kTopBleed);
            make.trailing().equalTo(self);
            make.width().height().equalTo(60);
        });
    } else {
        // Over the avatar's upper right edge.
        ui::makeConstraints(*button_, [&](ui::ConstraintMaker& make) {
            make.top().equalTo(*logo_).offset(-5);
            // The avatar's centre plus 30 lies 10 points inside its right edge, since the avatar
            // is 80 wide.
            make.centerX().equalTo(*logo_).offset(30);
        });
    }
}

ui::CGSize VTOUserHeaderView::intrinsicContentSize() const {
    // The height is 600 + 105 = 705 points. The width is left to the constraints.
    return {ui::UIViewNoIntrinsicMetric, kTopBleed + kVisibleHeight};
}

void VTOUserHeaderView::setUserLogoUrl(std::optional<ns::URL> url) {
    userLogoUrl_ = std::move(url);
    // The completion holds only a weak pointer, so a slow download does not keep a removed header
    // alive. A header freed before the load ends simply gets no colours.
    std::weak_ptr<VTOUserHeaderView> weak = std::static_pointer_cast<VTOUserHeaderView>(shared_from_this());
    setVTOImageWithURL(logo_, userLogoUrl_, ui::UIImage::imageNamed(kPlaceholderImage),
                       [weak](const ui::UIImagePtr& image) {
                           auto self = weak.lock();
                           if (self && image) self->applyColorsFromImage(*image);
                       });
}

void VTOUserHeaderView::setUserName(std::string name) {
    userName_ = std::move(name);
    name_->setText(userName_);
}

void VTOUserHeaderView::setTextColor(ui::UIColorPtr color) {
    textColor_ = std::move(color);
    name_->setTextColor(textColor_);
}

void VTOUserHeaderView::updateTextColorFromBrightness(double brightness) {
    // Values above 0.7 choose the dark body colour. For example, 0.8 gives dark text, while
    // exactly 0.7 keeps the light box colour.
    setTextColor(brightness > kLightTextBrightness ? vto_bodyTextColor() : vto_boxTextColor());
}

void VTOUserHeaderView::applyColorsFromImage(const ui::UIImage& image) {
    const auto background = VTOHeaderBackground::fromImage(image);
    // When the image gives no background, the current background and text colours stay as they
    // are.
    if (!background) return;
    setBackgroundColor(background->color);
    updateTextColorFromBrightness(background->brightness);
}

void VTOUserHeaderView::drawRect(cairo_t* cr, const ui::CGRect&) {
    const ui::CGRect bounds = this->bounds();
    const ui::CGRect logo = logo_->frame();
    // The larger side of the bounds sets the vignette's extent; a 375 × 705 header gives 705. It
    // is centred on the avatar.
    vto_drawHeaderVignette(cr, {logo.midX(), logo.midY()}, std::max(bounds.width(), bounds.height()));
}

}  // namespace vantuo
