#pragma once

#include <memory>
#include <string>

#include "ui/controls/UIActivityIndicatorView.h"
#include "ui/controls/UIButton.h"
#include "ui/core/NSLayoutConstraint.h"
#include "ui/core/UILabel.h"
#include "ui/lists/UITableViewCell.h"

namespace vantuo {

// The row of the list of every stored episode ("PodcastEpisodeCell"):
// title, details (day, duration, description) of at most two lines with a
// "more" hint under them, and a play button with its activity indicator.
// The list opens a row to the whole details and closes it again; a reused
// row comes back closed.
class PodcastEpisodeTableViewCell : public ui::UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "PodcastEpisodeCell";
    static constexpr int kCollapsedLines = 2;

    explicit PodcastEpisodeTableViewCell(ui::UITableViewCellStyle style = ui::UITableViewCellStyle::Default,
                                         std::string reuseIdentifier = kReuseIdentifier);
    std::string className() const override { return "PodcastEpisodeTableViewCell"; }

    ui::UILabel* titleLabel() const { return titleLabel_.get(); }
    ui::UILabel* detailsLabel() const { return detailsLabel_.get(); }
    ui::UILabel* moreLabel() const { return moreLabel_.get(); }
    ui::UIButton* playButton() const { return playButton_.lock().get(); }
    ui::NSLayoutConstraint* moreLabelHeight() const { return moreLabelHeight_.lock().get(); }
    // Active only while the row is open: the details end the row.
    ui::NSLayoutConstraint* distanceConstraint() const { return distanceConstraint_.lock().get(); }
    ui::UIActivityIndicatorView* activityIndicator() const { return activityIndicator_.lock().get(); }

    // Open: the whole details, no hint. Closed: two lines and the hint.
    bool isOpen() const { return detailsLabel_->numberOfLines() == 0; }
    void setOpen(bool open);

    void prepareForReuse() override;

private:
    std::shared_ptr<ui::UILabel> titleLabel_;
    std::shared_ptr<ui::UILabel> detailsLabel_;
    std::shared_ptr<ui::UILabel> moreLabel_;
    std::weak_ptr<ui::UIButton> playButton_;
    std::weak_ptr<ui::NSLayoutConstraint> moreLabelHeight_;
    std::weak_ptr<ui::NSLayoutConstraint> distanceConstraint_;
    std::weak_ptr<ui::UIActivityIndicatorView> activityIndicator_;
    // Owned here: the weak outlets above point at them.
    ui::NSLayoutConstraintPtr heightConstraint_;
    ui::NSLayoutConstraintPtr distance_;
    std::shared_ptr<ui::UIButton> button_;
    std::shared_ptr<ui::UIActivityIndicatorView> indicator_;
};

}  // namespace vantuo
