/*
 * Lays out and colours the station page's header: a framed logo, three centred text lines chained
 * by baseline, and the control row pinned to the bottom. The logo sits 32 points into the visible
 * part, below the bleed. Colours come from the image the logo shows: applyColorsFromImage sets the
 * background from VTOHeaderBackground and picks the text colour by brightness. It runs first for
 * the placeholder in the constructor, then for each loaded logo through the callback given in
 * setStationLogoUrl. drawRect adds a vignette centred on the logo.
 */
#include "ui/station/VTOStationHeaderView.h"

#include <algorithm>
#include <cmath>

#include <cairo.h>

#include "ui/core/ConstraintMaker.h"
#include "ui/core/UIImage.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"
#include "ui/kit/VTOHeaderBackground.h"
#include "ui/kit/UIImageView+Radio.h"

namespace vantuo {

namespace {

std::shared_ptr<ui::UILabel> makeLine() {
    auto label = ui::UIView::make<ui::UILabel>();
    if (auto font = vto_bodyTextFont()) label->setFont(font);
    label->setTextAlignment(ui::NSTextAlignment::Center);
    return label;
}

}  // namespace

std::shared_ptr<VTOStationHeaderView> VTOStationHeaderView::headerView() {
    return ui::UIView::make<VTOStationHeaderView>();
}

VTOStationHeaderView::VTOStationHeaderView() {
    setTranslatesAutoresizingMaskIntoConstraints(false);
    setBackgroundColor(vto_bodyTextColor());
    ui::UIView& self = *this;

    logo_ = ui::UIView::make<VTORemoteImageView>();
    logo_->setContentMode(ui::UIViewContentMode::ScaleAspectFit);
    logo_->layer().setBorderWidth(1);
    logo_->layer().setBorderColor(vto_logoFrameColor());
    logo_->layer().setMasksToBounds(true);
    addSubview(logo_);
    ui::makeConstraints(*logo_, [&](ui::ConstraintMaker& make) {
        make.width().height().equalTo(kLogoSize);
        // 732 + 32 = 764 points from the view's top, because the first 732 points are bleed.
        make.top().equalTo(self).offset(kTopBleed + 32);
        make.centerX().equalTo(self);
    });

    location_ = makeLine();
    content_ = makeLine();
    bitrateLabel_ = makeLine();
    for (const auto& label : {location_, content_, bitrateLabel_}) addSubview(label);
    ui::makeConstraints(*location_, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(logo_->bottomAnchor()).offset(8);
        make.centerX().equalTo(self);
        // At most 20 points narrower than the view, so a centred line keeps 10 points on each side
        // and is cut rather than widened.
        make.width().lessThanOrEqualTo(self).offset(-20);
    });
    ui::makeConstraints(*content_, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(location_->lastBaselineAnchor()).offset(2);
        make.centerX().equalTo(self);
        make.width().lessThanOrEqualTo(self).offset(-20);
    });
    ui::makeConstraints(*bitrateLabel_, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(content_->lastBaselineAnchor()).offset(2);
        make.centerX().equalTo(self);
        make.width().lessThanOrEqualTo(self).offset(-20);
    });

    controls_ = VTOStationControlsView::controlsView();
    addSubview(controls_);
    ui::makeConstraints(*controls_, [&](ui::ConstraintMaker& make) {
        make.left().right().bottom().equalTo(self);
    });

    // Light text by default; when the placeholder image exists, its colours below replace both
    // this and the background.
    setTextColor(vto_boxTextColor());
    if (auto placeholder = ui::UIImage::imageNamed(kPlaceholderLogo)) {
        logo_->setImage(placeholder);
        applyColorsFromImage(*placeholder);
    }
}

ui::CGSize VTOStationHeaderView::intrinsicContentSize() const {
    // 732 + 244 = 976 points in all.
    return {ui::UIViewNoIntrinsicMetric, kTopBleed + kVisibleHeight};
}

void VTOStationHeaderView::setStationLogoUrl(std::optional<ns::URL> url) {
    stationLogoUrl_ = std::move(url);
    std::weak_ptr<VTOStationHeaderView> weak = std::static_pointer_cast<VTOStationHeaderView>(shared_from_this());
    // The placeholder's colours first, then the logo's once it shows.
    setVTOImageWithURL(logo_, stationLogoUrl_, ui::UIImage::imageNamed(kPlaceholderLogo),
                       [weak](const ui::UIImagePtr& image) {
                           // A header that is already gone or a missing image changes nothing.
                           // Otherwise the colours follow the logo, and the frame stays only when
                           // the logo's corners are filled.
                           auto self = weak.lock();
                           if (!self || !image) return;
                           self->applyColorsFromImage(*image);
                           self->logo_->layer().setBorderWidth(fillsItsSquare(*image) ? 1 : 0);
                       });
}

bool VTOStationHeaderView::fillsItsSquare(const ui::UIImage& image) {
    const int w = image.width(), h = image.height();
    const auto& px = image.rgba();
    // A size of zero, or fewer than four bytes per pixel, gives true, so the frame is kept.
    if (w <= 0 || h <= 0 || px.size() < static_cast<std::size_t>(w) * h * 4) return true;
    // Alpha is the fourth byte of each row-major RGBA pixel: in a 10 × 10 image, corner (9, 9)
    // reads byte (9 × 10 + 9) × 4 + 3 = 399, the last one.
    auto alphaAt = [&](int x, int y) { return px[(static_cast<std::size_t>(y) * w + x) * 4 + 3]; };
    constexpr int kOpaque = 128;
    // All four corners must reach 128 for the square to count as filled; a single see-through
    // corner drops the frame.
    return alphaAt(0, 0) >= kOpaque && alphaAt(w - 1, 0) >= kOpaque && alphaAt(0, h - 1) >= kOpaque &&
           alphaAt(w - 1, h - 1) >= kOpaque;
}

void VTOStationHeaderView::applyColorsFromImage(const ui::UIImage& image) {
    const auto background = VTOHeaderBackground::fromImage(image);
    // An image that yields no background leaves the current colours as they are.
    if (!background) return;
    setBackgroundColor(background->color);
    // The brightness of the average itself decides, not of the background.
    updateTextColorFromBrightness(background->brightness);
}

void VTOStationHeaderView::updateTextColorFromBrightness(double brightness) {
    // Strictly above 0.7: a brightness of exactly 0.7 still gets the light text.
    setTextColor(brightness > kDarkTextBrightness ? vto_bodyTextColor() : vto_boxTextColor());
}

void VTOStationHeaderView::setTextColor(ui::UIColorPtr color) {
    textColor_ = std::move(color);
    // Only the three header lines follow this colour; the control row's captions keep their own.
    for (const auto& label : {location_, content_, bitrateLabel_}) label->setTextColor(textColor_);
}

void VTOStationHeaderView::setLocationInfo(std::string text) {
    locationInfo_ = std::move(text);
    location_->setText(locationInfo_);
}

void VTOStationHeaderView::setContentDescription(std::optional<std::string> text) {
    contentDescription_ = std::move(text);
    content_->setText(contentDescription_.value_or(""));
}

void VTOStationHeaderView::setBitrate(std::string text) {
    bitrate_ = std::move(text);
    bitrateLabel_->setText(bitrate_);
}

void VTOStationHeaderView::drawRect(cairo_t* cr, const ui::CGRect&) {
    // A vignette around the logo: clear near it, black towards the edges
    // and over the upper part of the bleed.
    const ui::CGRect bounds = this->bounds();
    const ui::CGRect logo = logo_->frame();
    // The radius is the larger side, for example 976 for a 375 × 976 view, so the dark part
    // reaches every edge; the dirty rectangle is ignored.
    vto_drawHeaderVignette(cr, {logo.midX(), logo.midY()}, std::max(bounds.width(), bounds.height()));
}

}  // namespace vantuo
