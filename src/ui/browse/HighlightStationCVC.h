#pragma once

#include <memory>
#include <string>

#include "ui/controls/UIActivityIndicatorView.h"
#include "ui/controls/UIButton.h"
#include "ui/core/UIImageView.h"
#include "ui/core/UILabel.h"
#include "ui/kit/VTORemoteImageView.h"
#include "ui/lists/UICollectionViewCell.h"

namespace vantuo {

// A station card of a home carousel ("stationCell"): the logo with a dark
// gradient at its foot and the play button in its corner, the name and the
// genres below. The home screen fills it.
class HighlightStationCVC : public ui::UICollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "stationCell";

    HighlightStationCVC();
    std::string className() const override { return "HighlightStationCVC"; }

    VTORemoteImageView* stationImage() const { return stationImage_.get(); }
    ui::UIButton* playButton() const { return playButton_.get(); }
    ui::UIActivityIndicatorView* activityIndicator() const { return activityIndicator_.get(); }
    ui::UIImageView* volumeImage() const { return volumeImage_.get(); }
    ui::UILabel* artistName() const { return artistName_.get(); }
    ui::UILabel* songName() const { return songName_.get(); }
    ui::UIView* gradientView() const { return gradientView_.get(); }
    ui::UILabel* station() const { return station_.get(); }
    ui::UILabel* genres() const { return genres_.get(); }

    void layoutSubviews() override;

private:
    std::shared_ptr<VTORemoteImageView> stationImage_;
    std::shared_ptr<ui::UIView> gradientView_;
    std::shared_ptr<ui::UIButton> playButton_;
    std::shared_ptr<ui::UIActivityIndicatorView> activityIndicator_;
    std::shared_ptr<ui::UIImageView> volumeImage_;
    std::shared_ptr<ui::UILabel> artistName_;
    std::shared_ptr<ui::UILabel> songName_;
    std::shared_ptr<ui::UILabel> station_;
    std::shared_ptr<ui::UILabel> genres_;
};

}  // namespace vantuo
