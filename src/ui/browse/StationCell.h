#pragma once

#include <memory>
#include <string>

#include "ui/controls/UIActivityIndicatorView.h"
#include "ui/controls/UIButton.h"
#include "ui/core/UIImageView.h"
#include "ui/core/UILabel.h"
#include "ui/kit/VTORemoteImageView.h"
#include "ui/lists/UITableViewCell.h"

namespace vantuo {

// A plain station row of the storyboard lists: logo, name, details and a
// play button. No screen dequeues it yet.
class StationCell : public ui::UITableViewCell {
public:
    StationCell(ui::UITableViewCellStyle style, std::string reuseIdentifier);
    std::string className() const override { return "StationCell"; }

    ui::UILabel* titleLabel() const { return titleLabel_.get(); }
    ui::UILabel* detailsLabel() const { return detailsLabel_.get(); }
    ui::UIButton* playButton() const { return playButton_.get(); }
    ui::UIActivityIndicatorView* activityIndicator() const { return activityIndicator_.get(); }
    VTORemoteImageView* stationLogo() const { return stationLogo_.get(); }

    // Whatever the previous row set, the details get their two lines back.
    void prepareForReuse() override;
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::UILabel> titleLabel_;
    std::shared_ptr<ui::UILabel> detailsLabel_;
    std::shared_ptr<ui::UIButton> playButton_;
    std::shared_ptr<ui::UIActivityIndicatorView> activityIndicator_;
    std::shared_ptr<VTORemoteImageView> stationLogo_;
};

}  // namespace vantuo
