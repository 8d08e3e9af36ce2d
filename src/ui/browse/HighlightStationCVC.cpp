#include "ui/browse/HighlightStationCVC.h"

#include <algorithm>
#include <cmath>

#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"
#include "ui/kit/UIView+Gradient.h"

namespace vantuo {

namespace {
constexpr double kPlayButtonSide = 36;

// The card's play button fits its images into its own square: the same
// image names serve the full-screen player at a larger size.
class CardPlayButton : public ui::UIButton {
public:
    CardPlayButton() : ui::UIButton(ui::UIButtonType::Custom) {}
    void layoutSubviews() override {
        ui::UIButton::layoutSubviews();
        imageView().setContentMode(ui::UIViewContentMode::ScaleAspectFit);
        imageView().setFrame(bounds());
    }
};
// One line of a label's font, whole: the pad's fonts are a fifth larger, so
// fixed heights would cut the genres line at the bottom of the row.
double lineHeightOf(const ui::UILabel& label) {
    const auto& font = label.font();
    return font ? std::ceil(font->lineHeight()) : 0;
}
}  // namespace

HighlightStationCVC::HighlightStationCVC() {
    auto& content = contentView();
    stationImage_ = ui::UIView::make<VTORemoteImageView>();
    stationImage_->setContentMode(ui::UIViewContentMode::ScaleAspectFill);
    stationImage_->setClipsToBounds(true);
    stationImage_->setUserInteractionEnabled(true);
    content.addSubview(stationImage_);

    gradientView_ = ui::UIView::make<ui::UIView>();
    gradientView_->setUserInteractionEnabled(false);
    content.addSubview(gradientView_);

    // Kept as the prototype has them: the home shows no song on its cards.
    volumeImage_ = ui::UIView::make<ui::UIImageView>();
    volumeImage_->setHidden(true);
    content.addSubview(volumeImage_);
    artistName_ = ui::UIView::make<ui::UILabel>();
    artistName_->setHidden(true);
    content.addSubview(artistName_);
    songName_ = ui::UIView::make<ui::UILabel>();
    songName_->setHidden(true);
    content.addSubview(songName_);

    playButton_ = ui::UIView::make<CardPlayButton>();
    content.addSubview(playButton_);
    activityIndicator_ = ui::UIView::make<ui::UIActivityIndicatorView>();
    activityIndicator_->setColor(ui::UIColor::whiteColor());
    activityIndicator_->setUserInteractionEnabled(false);
    content.addSubview(activityIndicator_);

    station_ = ui::UIView::make<ui::UILabel>();
    station_->setFont(vto_stationTextFont());
    station_->setTextColor(vto_nameTitleTextColor());
    content.addSubview(station_);

    genres_ = ui::UIView::make<ui::UILabel>();
    genres_->setFont(vto_descriptionTextFont());
    genres_->setTextColor(vto_secondaryBodyTextColor());
    content.addSubview(genres_);
}

void HighlightStationCVC::layoutSubviews() {
    ui::UICollectionViewCell::layoutSubviews();
    const auto b = contentView().bounds();
    const double w = b.width();
    const double nameHeight = lineHeightOf(*station_);
    const double genresHeight = lineHeightOf(*genres_);
    const double side = std::max(0.0, std::min(w, b.height() - nameHeight - genresHeight - 4));
    const double left = (w - side) / 2;
    stationImage_->setFrame(ui::CGRect(left, 0, side, side));
    gradientView_->setFrame(ui::CGRect(left, side / 2, side, side / 2));
    playButton_->setFrame(ui::CGRect(left + side - kPlayButtonSide - 2, side - kPlayButtonSide - 2, kPlayButtonSide,
                                     kPlayButtonSide));
    activityIndicator_->setFrame(playButton_->frame());
    station_->setFrame(ui::CGRect(0, side + 3, w, nameHeight));
    genres_->setFrame(ui::CGRect(0, side + 3 + nameHeight, w, genresHeight));
    // The home draws the gradient before the card has its size.
    if (auto* gradient = gradientLayer(*gradientView_)) gradient->setFrame(gradientView_->bounds());
}

}  // namespace vantuo
