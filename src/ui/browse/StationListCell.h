/*
 * Declares a station table row that owns its subviews through shared pointers and hands them out
 * as plain pointers; whoever fills a row sets text, images and visibility through these accessors,
 * and the cell keeps ownership throughout.
 */
#pragma once

#include <memory>
#include <string>

#include "ui/controls/UIActivityIndicatorView.h"
#include "ui/controls/UIButton.h"
#include "ui/core/UIImageView.h"
#include "ui/core/UILabel.h"
#include "ui/core/UITextView.h"
#include "ui/kit/VTORemoteImageView.h"
#include "ui/lists/UITableViewCell.h"

namespace vantuo {

// A row of the storyboard station lists ("StationListCell",
// "StationListCellSponsored", "StationListCellSlim"): logo, name, details,
// the song playing with its equaliser, the play button; sponsored rows add
// the sponsor's text over a gradient group view.
class StationListCell : public ui::UITableViewCell {
public:
    StationListCell(ui::UITableViewCellStyle style, std::string reuseIdentifier);
    std::string className() const override { return "StationListCell"; }

    // Each accessor returns a non-owning pointer that stays valid only while the cell keeps its
    // member, so callers should not store it beyond the cell's life.
    ui::UILabel* titleLabel() const { return titleLabel_.get(); }
    ui::UILabel* detailsLabel() const { return detailsLabel_.get(); }
    ui::UIButton* playButton() const { return playButton_.get(); }
    ui::UIActivityIndicatorView* activityIndicator() const { return activityIndicator_.get(); }
    VTORemoteImageView* stationLogo() const { return stationLogo_.get(); }
    ui::UITextView* sponsoredTextView() const { return sponsoredTextView_.get(); }
    ui::UIImageView* volumeImage() const { return volumeImage_.get(); }
    ui::UILabel* songLabel() const { return songLabel_.get(); }
    ui::UIView* groupView() const { return groupView_.get(); }

    void layoutSubviews() override;

private:
    // Held as shared pointers so the views can be added to the cell's view tree while the cell
    // keeps its own reference.
    std::shared_ptr<ui::UIView> groupView_;
    std::shared_ptr<VTORemoteImageView> stationLogo_;
    std::shared_ptr<ui::UILabel> titleLabel_;
    std::shared_ptr<ui::UILabel> detailsLabel_;
    std::shared_ptr<ui::UIImageView> volumeImage_;
    std::shared_ptr<ui::UILabel> songLabel_;
    std::shared_ptr<ui::UITextView> sponsoredTextView_;
    std::shared_ptr<ui::UIButton> playButton_;
    std::shared_ptr<ui::UIActivityIndicatorView> activityIndicator_;
};

}  // namespace vantuo
