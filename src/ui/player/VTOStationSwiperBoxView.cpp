/*
 * Lays out one swiper card and fills it from a station value. The constructor creates a background
 * image, a remote logo view, three centred labels and a half-transparent black spinner. It adds
 * them in that order, so the spinner draws on top, pins them with makeConstraints, and then shows
 * the empty state through setStation with a null value. setStation reads the uid, logo URL, name,
 * city and genre names through player::valueOf. Without a uid it falls back to the default logo
 * and blank texts. Sizes and offsets differ on a pad.
 */
#include "ui/player/VTOStationSwiperBoxView.h"

#include "device/Device.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/core/UIImage.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"
#include "ui/kit/UIImageView+Radio.h"
#include "ui/kit/VTOPlayerSupport.h"

namespace vantuo {

namespace {
bool isPad() { return device::Device::userInterfaceIdiom() == device::UserInterfaceIdiom::Pad; }

// A null font leaves the label's default font in place; the colour is always set.
std::shared_ptr<ui::UILabel> label(ui::UIFontPtr font, ui::UIColorPtr color) {
    auto l = ui::UIView::make<ui::UILabel>();
    if (font) l->setFont(font);
    l->setTextColor(color);
    l->setTextAlignment(ui::NSTextAlignment::Center);
    return l;
}
}  // namespace

// On a pad the box is 24 points wider and 21.5 points taller; intrinsicContentSize reports these
// same values.
double VTOStationSwiperBoxView::preferredWidth() { return isPad() ? 284 : 260; }
double VTOStationSwiperBoxView::preferredHeight() { return isPad() ? 239.5 : 218; }

VTOStationSwiperBoxView::VTOStationSwiperBoxView() {
    background_ = ui::UIView::make<ui::UIImageView>(ui::UIImage::imageNamed("full_station_background"));
    background_->setContentMode(ui::UIViewContentMode::TopLeft);
    logo_ = ui::UIView::make<VTORemoteImageView>();
    name_ = label(vto_headerTextFont(), vto_bodyTextColor());
    location_ = label(vto_bodyTextFont(), vto_secondaryBodyTextColor());
    info_ = label(vto_bodyTextFont(), vto_bodyTextColor());
    spinner_ = ui::UIView::make<ui::UIActivityIndicatorView>(ui::UIActivityIndicatorViewStyle::WhiteLarge);
    spinner_->setColor(ui::UIColor::whiteColor());
    spinner_->setUserInteractionEnabled(false);
    spinner_->setBackgroundColor(ui::UIColor::blackColor()->colorWithAlphaComponent(0.5));
    for (ui::UIView* v : std::initializer_list<ui::UIView*>{background_.get(), logo_.get(), name_.get(),
                                                            location_.get(), info_.get(), spinner_.get()}) {
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    addSubview(background_);
    addSubview(logo_);
    addSubview(name_);
    addSubview(location_);
    addSubview(info_);
    addSubview(spinner_);
    makeConstraints();
    setStation(ns::Value());
}

void VTOStationSwiperBoxView::makeConstraints() {
    // The logo is a square of this side, and the spinner later copies its centre and size.
    const double logoSize = isPad() ? 110 : 100;
    ui::makeConstraints(*background_, [&](ui::ConstraintMaker& make) {
        make.top().bottom().equalTo(*this);
        // The card is inset 8 points on each side: on a phone that is 260 − 16 = 244 points wide.
        // The name is inset another 16 points on each side, which leaves 212.
        make.left().equalTo(*this).offset(8);
        make.right().equalTo(*this).offset(-8);
    });
    ui::makeConstraints(*logo_, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(*this).offset(isPad() ? 8 : 7);
        make.centerX().equalTo(*this);
        make.width().height().equalTo(logoSize);
    });
    ui::makeConstraints(*name_, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(logo_->bottomAnchor()).offset(18);
        make.centerX().equalTo(*this);
        make.left().equalTo(background_->leftAnchor()).offset(16);
        make.right().equalTo(background_->rightAnchor()).offset(-16);
    });
    // Location sits directly under the name (gap 0) and info 10 points under location. Both take
    // the name's left and right edges, so all three labels share one width.
    for (auto [view, aboveView, gapAbove] : {std::tuple{location_.get(), name_.get(), 0.0}, std::tuple{info_.get(), location_.get(), 10.0}}) {
        // Structured bindings are not captured by lambdas in every compiler
        // the tree builds with (clang 14).
        auto* above = aboveView;
        const double gap = gapAbove;
        ui::makeConstraints(*view, [&](ui::ConstraintMaker& make) {
            make.top().equalTo(above->bottomAnchor()).offset(gap);
            make.centerX().equalTo(*this);
            make.left().right().equalTo(*name_);
        });
    }
    ui::makeConstraints(*spinner_, [&](ui::ConstraintMaker& make) {
        // Sharing the logo's centre and size makes the spinner's dark background cover exactly the
        // logo square.
        make.center().equalTo(*logo_);
        make.width().height().equalTo(*logo_);
    });
}

void VTOStationSwiperBoxView::setStation(ns::Value station) {
    station_ = std::move(station);
    // A station counts as present only when its uid is non-empty; any other value takes the reset
    // branch.
    if (!player::uidOf(station_).empty()) {
        std::optional<ns::URL> url;
        // getString/getArray point into the value: keep it alive while they are read.
        const auto logoURL = player::valueOf(station_, "logo175URL");
        if (const auto* text = logoURL.getString()) url = ns::URL::parse(*text);
        // If logo175URL is not a string, url stays empty and the logo view gets no address.
        setVTOImageWithURL(logo_, url);
        // This is read right after the call, so it holds whatever the view shows at that moment.
        // Later changes to the view do not update it.
        logoImage_ = logo_->image();
        name_->setText(player::valueOf(station_, "name").asString());
        location_->setText(player::valueOf(station_, "city").asString());
        std::string genres;
        const auto genreNames = player::valueOf(station_, "genreNames");
        // Only string elements are joined, with ", " between them. For example, ["Jazz", 5,
        // "Blues"] gives "Jazz, Blues", and a non-array gives an empty line.
        if (const auto* list = genreNames.getArray())
            for (const auto& g : *list)
                if (const auto* text = g.getString()) genres += (genres.empty() ? "" : ", ") + *text;
        info_->setText(genres);
    } else {
        logoImage_ = ui::UIImage::imageNamed("default_station_logo_175");
        logo_->setImage(logoImage_);
        name_->setText("");
        location_->setText("");
        info_->setText("");
    }
}

}  // namespace vantuo
